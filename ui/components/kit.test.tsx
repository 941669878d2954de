import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { Button } from "@/components/button";
import { Card, CardAction, CardHeader } from "@/components/card";
import { EmptyIcon } from "@/components/empty";
import { Field } from "@/components/field";
import { Separator } from "@/components/separator";
import { Switch } from "@/components/switch";

const classes = (element: Element) => element.getAttribute("class")!.split(" ");

describe("Button", () => {
  it.each([
    ["defaults", {}, ["bg-primary", "h-8"], []],
    [
      "outline variant",
      { variant: "outline" as const },
      ["border-border", "bg-background"],
      ["bg-primary"],
    ],
    ["icon-sm size", { size: "icon-sm" as const }, ["size-7"], ["h-8", "px-2.5"]],
    ["caller's className wins", { className: "h-7 w-full" }, ["h-7", "w-full"], ["h-8"]],
  ])("%s", (_name, props, present, absent) => {
    render(<Button {...props}>Go</Button>);
    const button = screen.getByRole("button", { name: "Go" });
    expect(button.getAttribute("data-slot")).toBe("button");
    expect(classes(button)).toEqual(expect.arrayContaining(present));
    for (const name of absent) expect(classes(button)).not.toContain(name);
  });

  it("passes handlers through and ignores clicks while disabled", async () => {
    const onClick = vi.fn();
    const { rerender } = render(<Button onClick={onClick}>Go</Button>);
    await userEvent.click(screen.getByRole("button"));
    expect(onClick).toHaveBeenCalledTimes(1);

    rerender(
      <Button onClick={onClick} disabled>
        Go
      </Button>,
    );
    const button = screen.getByRole<HTMLButtonElement>("button");
    await userEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(button.disabled).toBe(true);
    expect(classes(button)).toEqual(
      expect.arrayContaining(["disabled:pointer-events-none", "disabled:opacity-50"]),
    );
  });
});

describe("Switch", () => {
  const state = (element: Element) =>
    element.hasAttribute("data-checked")
      ? "checked"
      : element.hasAttribute("data-unchecked")
        ? "unchecked"
        : "none";

  it.each([
    ["unchecked, one click", false, 1, "checked", [true]],
    ["checked, one click", true, 1, "unchecked", [false]],
    ["unchecked, two clicks", false, 2, "unchecked", [true, false]],
  ])("%s", async (_name, defaultChecked, clicks, expected, reported) => {
    const onCheckedChange = vi.fn();
    render(<Switch defaultChecked={defaultChecked} onCheckedChange={onCheckedChange} />);
    const root = screen.getByRole("switch");
    for (let i = 0; i < clicks; i += 1) await userEvent.click(root);
    const thumb = root.querySelector("[data-slot=switch-thumb]")!;
    expect(root.getAttribute("data-slot")).toBe("switch");
    expect(root.getAttribute("data-size")).toBe("default");
    expect(state(root)).toBe(expected);
    expect(state(thumb)).toBe(expected);
    expect(onCheckedChange.mock.calls.map(([checked]) => checked)).toEqual(reported);
  });

  it("stays as its controlling value says", async () => {
    const onCheckedChange = vi.fn();
    render(<Switch checked={false} onCheckedChange={onCheckedChange} size="sm" />);
    const root = screen.getByRole("switch");
    await userEvent.click(root);
    expect(onCheckedChange).toHaveBeenCalledWith(true, expect.anything());
    expect(state(root)).toBe("unchecked");
    expect(root.getAttribute("data-size")).toBe("sm");
  });

  it("toggles from the keyboard", async () => {
    render(<Switch />);
    const root = screen.getByRole("switch");
    root.focus();
    await userEvent.keyboard(" ");
    expect(state(root)).toBe("checked");
  });
});

describe("attributes of the static wrappers", () => {
  it.each([
    ["separator horizontal", <Separator />, "separator", { "data-orientation": "horizontal" }],
    [
      "separator vertical",
      <Separator orientation="vertical" />,
      "separator",
      { "data-orientation": "vertical" },
    ],
    ["field", <Field />, "field", { "data-orientation": "vertical", role: "group" }],
    [
      "responsive field",
      <Field orientation="responsive" />,
      "field",
      { "data-orientation": "responsive" },
    ],
    ["small card", <Card size="sm" />, "card", { "data-size": "sm" }],
    ["icon", <EmptyIcon variant="icon" />, "empty-icon", { "data-variant": "icon" }],
  ])("%s", (_name, element, slot, attributes) => {
    const { container } = render(element);
    const node = container.querySelector(`[data-slot=${slot}]`)!;
    expect(node).not.toBeNull();
    for (const [name, value] of Object.entries(attributes)) {
      expect(node.getAttribute(name), name).toBe(value);
    }
  });

  it("passes other properties through and puts the caller's class last", () => {
    render(
      <CardHeader id="header" className="px-2">
        <CardAction className="self-center" data-testid="action" />
      </CardHeader>,
    );
    const action = screen.getByTestId("action");
    expect(action.parentElement!.id).toBe("header");
    expect(classes(action.parentElement!)).toContain("px-2");
    expect(classes(action.parentElement!)).not.toContain("px-4");
    expect(classes(action)).toContain("self-center");
    expect(classes(action)).not.toContain("self-start");
  });
});
