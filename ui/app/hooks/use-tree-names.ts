import { useEffect, useState } from "react";
import { listTrees } from "@/lib/storage";

/**
 * The names of the trees in the chosen folder, listed when the component mounts and again whenever
 * `refreshKey` changes. Only the newest listing may replace the names: an older one that resolves
 * late would bring back a tree deleted in between. A listing that fails keeps what was shown.
 */
export function useTreeNames(refreshKey?: number): string[] {
  const [names, setNames] = useState<string[]>([]);
  useEffect(() => {
    let newest = true;
    listTrees().then(
      (listed) => {
        if (newest && Array.isArray(listed)) setNames(listed);
      },
      () => {},
    );
    return () => {
      newest = false;
    };
  }, [refreshKey]);
  return names;
}
