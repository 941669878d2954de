import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

// Joins class values as clsx does, then lets the later of two conflicting Tailwind
// classes win, so a caller's className overrides a wrapper's own classes.
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
