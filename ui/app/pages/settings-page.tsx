import type { ReactNode } from "react";

import { colorPalette, cornerStyles } from "@/lib/constants";
import { useDefaultStorageStore } from "@/lib/stores";
import { Card, CardAction, CardDescription, CardHeader, CardTitle } from "@/components/card";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/select";
import { Switch } from "@/components/switch";

// The defaults for nodes made from now on, and the minimap switch. Every change goes to the store
// at once, which keeps it between runs; nodes that exist keep their own look.

type Option = { value: string; label: string; content: ReactNode };

const cornerOptions: Option[] = Object.entries(cornerStyles).map(([key, value]) => ({
  value,
  label: key,
  content: <span className="capitalize">{key}</span>,
}));

const colorOptions: Option[] = colorPalette.map(({ label, value }) => ({
  value,
  label,
  content: (
    <div className="flex items-center gap-2 capitalize">
      <span className="h-3 w-3 rounded-xs" style={{ backgroundColor: value }} />
      {label}
    </div>
  ),
}));

function SettingCard({
  title,
  description,
  children,
}: {
  title: string;
  description: string;
  children: ReactNode;
}) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>{title}</CardTitle>
        <CardDescription>{description}</CardDescription>
        <CardAction className="self-center">{children}</CardAction>
      </CardHeader>
    </Card>
  );
}

function OptionSelect({
  id,
  value,
  placeholder,
  options,
  onChange,
}: {
  id: string;
  value: string;
  placeholder: string;
  options: Option[];
  onChange: (value: string) => void;
}) {
  // A stored value that no option has shows the placeholder and stays stored until a choice.
  const chosen = options.find((option) => option.value === value);
  return (
    <Select
      value={value}
      onValueChange={(next) => {
        if (typeof next === "string") onChange(next);
      }}
    >
      <SelectTrigger id={id}>
        <SelectValue className="capitalize">{chosen?.label ?? placeholder}</SelectValue>
      </SelectTrigger>
      <SelectContent>
        {options.map((option) => (
          <SelectItem key={option.value} value={option.value}>
            {option.content}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

export function SettingsPage() {
  const minimap = useDefaultStorageStore((state) => state.minimap);
  const cornerStyle = useDefaultStorageStore((state) => state.cornerStyle);
  const nodeColor = useDefaultStorageStore((state) => state.nodeColor);
  const nodeTextColor = useDefaultStorageStore((state) => state.nodeTextColor);
  const setMinimap = useDefaultStorageStore((state) => state.setMinimap);
  const setCornerStyle = useDefaultStorageStore((state) => state.setCornerStyle);
  const setNodeColor = useDefaultStorageStore((state) => state.setNodeColor);
  const setNodeTextColor = useDefaultStorageStore((state) => state.setNodeTextColor);

  return (
    <section className="flex flex-col gap-8 px-4 py-8">
      <h1 className="text-4xl font-bold">Settings</h1>
      <SettingCard title="Show minimap" description="Display overview map in canvas corner">
        <Switch checked={minimap} onCheckedChange={(checked) => setMinimap(checked)} />
      </SettingCard>
      <SettingCard
        title="Default corner style"
        description="Set default corner style for nodes (can be overridden per node)"
      >
        <OptionSelect
          id="corner-style"
          value={cornerStyle}
          placeholder="Corner style"
          options={cornerOptions}
          onChange={setCornerStyle}
        />
      </SettingCard>
      <SettingCard
        title="Default node background color"
        description="Set default background color for nodes (can be overridden per node)"
      >
        <OptionSelect
          id="bg-color"
          value={nodeColor}
          placeholder="Node background color"
          options={colorOptions}
          onChange={setNodeColor}
        />
      </SettingCard>
      <SettingCard
        title="Default node text color"
        description="Set default text color for nodes (can be overridden per node)"
      >
        <OptionSelect
          id="text-color"
          value={nodeTextColor}
          placeholder="Node text color"
          options={colorOptions}
          onChange={setNodeTextColor}
        />
      </SettingCard>
    </section>
  );
}
