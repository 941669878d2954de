// The card that edits the element last clicked on the canvas. It keeps no copy of the element: it
// reads the node or edge from the canvas kit and writes every edit back through the kit's instance
// operations, which reach the editor as changes, so a panel edit is saved like a move on the canvas.
// The card is keyed by the selected id: its uncontrolled fields start over for each selection.
import { useCallback, type FocusEvent } from "react";
import { useNodesData, useReactFlow, useStore, type ReactFlowState } from "@xyflow/react";
import { Button } from "@/components/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/card";
import { Field, FieldGroup, FieldLabel } from "@/components/field";
import { Input } from "@/components/input";
import {
  Select,
  SelectContent,
  SelectGroup,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from "@/components/select";
import { Separator } from "@/components/separator";
import { Switch } from "@/components/switch";
import { colorPalette, cornerStyles, edgeTypes } from "@/lib/constants";
import { useSelectionStore } from "@/lib/stores";
import type { EdgeRecord, NodeRecord, ShapeNodeData } from "@/lib/tree";

function paletteLabel(value: unknown): string | undefined {
  return colorPalette.find((color) => color.value === value)?.label;
}

function ColorSelect({
  id,
  current,
  placeholder,
  markCurrent,
  onChoose,
}: {
  id: string;
  current: unknown;
  placeholder: string;
  markCurrent: boolean;
  onChoose: (value: string) => void;
}) {
  const initial = markCurrent && typeof current === "string" ? current : undefined;
  return (
    <Select
      defaultValue={initial}
      onValueChange={(value: unknown) => {
        if (typeof value === "string") onChoose(value);
      }}
    >
      <SelectTrigger id={id} className="w-full">
        <SelectValue className="capitalize">{paletteLabel(current) ?? placeholder}</SelectValue>
      </SelectTrigger>
      <SelectContent>
        <SelectGroup>
          {colorPalette.map((color) => (
            <SelectItem key={color.value} value={color.value}>
              <span className="flex items-center gap-2 capitalize">
                <span className="h-3 w-3 rounded-xs" style={{ backgroundColor: color.value }} />
                {color.label}
              </span>
            </SelectItem>
          ))}
        </SelectGroup>
      </SelectContent>
    </Select>
  );
}

function LabelField({ initial, onApply }: { initial: unknown; onApply: (label: string) => void }) {
  return (
    <Field>
      <FieldLabel htmlFor="label">Label</FieldLabel>
      <Input
        id="label"
        name="label"
        defaultValue={
          typeof initial === "string" || typeof initial === "number" ? String(initial) : ""
        }
        onBlur={(event: FocusEvent<HTMLInputElement>) => onApply(event.currentTarget.value)}
      />
    </Field>
  );
}

// The corner styles are shown with an initial capital, the edge types as they are written.
function ChoiceButtons({
  choices,
  current,
  className,
  onChoose,
}: {
  choices: readonly { name: string; value: string }[];
  current: unknown;
  className?: string;
  onChoose: (value: string) => void;
}) {
  return (
    <>
      {choices.map((choice) => (
        <Button
          key={choice.name}
          variant={choice.value === current ? "default" : "outline"}
          className={className}
          onClick={() => onChoose(choice.value)}
        >
          {choice.name}
        </Button>
      ))}
    </>
  );
}

const cornerChoices = Object.entries(cornerStyles).map(([name, value]) => ({ name, value }));
const edgeTypeChoices = Object.values(edgeTypes).map((name) => ({ name, value: name }));

function NodeFields({ id, data }: { id: string; data: Partial<ShapeNodeData> }) {
  const { updateNodeData } = useReactFlow<NodeRecord, EdgeRecord>();
  const update = (fields: Partial<ShapeNodeData>) => updateNodeData(id, fields);
  return (
    <>
      <LabelField initial={data.label} onApply={(label) => update({ label })} />
      <Field>
        <FieldLabel htmlFor="bg-color">Background color</FieldLabel>
        <ColorSelect
          id="bg-color"
          current={data.bgColor}
          placeholder="Background Color"
          markCurrent
          onChoose={(bgColor) => update({ bgColor })}
        />
      </Field>
      <Field>
        <FieldLabel htmlFor="text-color">Text color</FieldLabel>
        <ColorSelect
          id="text-color"
          current={data.textColor}
          placeholder="Text Color"
          markCurrent={false}
          onChoose={(textColor) => update({ textColor })}
        />
      </Field>
      <Field>
        <FieldLabel>Corner style</FieldLabel>
        <ChoiceButtons
          choices={cornerChoices}
          current={data.cornerStyle}
          className="capitalize"
          onChoose={(cornerStyle) => update({ cornerStyle })}
        />
      </Field>
      <Field className="flex-row">
        <FieldLabel>Completed</FieldLabel>
        <Switch
          defaultChecked={data.completed === true}
          onCheckedChange={(completed: boolean) => update({ completed })}
        />
      </Field>
    </>
  );
}

function EdgeFields({ edge }: { edge: EdgeRecord }) {
  const { updateEdge } = useReactFlow<NodeRecord, EdgeRecord>();
  const id = edge.id;
  return (
    <>
      <LabelField initial={edge.label} onApply={(label) => updateEdge(id, { label })} />
      <Field>
        <FieldLabel htmlFor="bg-color">Background color</FieldLabel>
        <ColorSelect
          id="bg-color"
          current={edge.style?.stroke}
          placeholder="Background Color"
          markCurrent
          onChoose={(stroke) =>
            updateEdge(id, (current) => ({ style: { ...current.style, stroke } }))
          }
        />
      </Field>
      <Field>
        <FieldLabel>Type</FieldLabel>
        <ChoiceButtons
          choices={edgeTypeChoices}
          current={edge.type}
          onChoose={(type) => updateEdge(id, { type })}
        />
      </Field>
      <Field className="flex-row">
        <FieldLabel>Animate</FieldLabel>
        <Switch
          defaultChecked={edge.animated === true}
          onCheckedChange={(animated: boolean) => updateEdge(id, { animated })}
        />
      </Field>
    </>
  );
}

function SelectedCard({
  id,
  type,
  node,
  edge,
}: {
  id: string;
  type: "node" | "edge";
  node: { data: Partial<ShapeNodeData> } | null;
  edge: EdgeRecord | undefined;
}) {
  const { deleteElements } = useReactFlow<NodeRecord, EdgeRecord>();
  const onDelete = () => {
    void deleteElements(type === "node" ? { nodes: [{ id }] } : { edges: [{ id }] });
  };
  return (
    <Card className="m-2 w-56">
      <CardHeader>
        <CardTitle className="capitalize">{type}</CardTitle>
      </CardHeader>
      <CardContent>
        <FieldGroup>
          {type === "node" && node !== null && <NodeFields id={id} data={node.data} />}
          {type === "edge" && edge !== undefined && <EdgeFields edge={edge} />}
        </FieldGroup>
        <Separator className="my-4" />
        <Button variant="destructive" onClick={onDelete}>
          Delete
        </Button>
      </CardContent>
    </Card>
  );
}

export function PropertiesPanel() {
  const id = useSelectionStore((state) => state.id);
  const type = useSelectionStore((state) => state.type);
  const node = useNodesData<NodeRecord>(id ?? "");
  const edge = useStore(
    useCallback(
      (state: ReactFlowState) =>
        id === null ? undefined : state.edges.find((candidate) => candidate.id === id),
      [id],
    ),
  );

  if (id === null || type === null) return null;
  if (type === "node" ? node === null : edge === undefined) return null;
  return <SelectedCard key={id} id={id} type={type} node={node} edge={edge} />;
}
