import { useState } from "react";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import {
  Dialog,
  DialogClose,
  DialogContent,
  DialogFooter,
  DialogTitle,
  DialogTrigger,
} from "@/components/dialog";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "@/components/dropdown-menu";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/select";

describe("Dialog", () => {
  function ControlledDialog({ onOpenChange }: { onOpenChange: (open: boolean) => void }) {
    const [open, setOpen] = useState(false);
    return (
      <Dialog
        open={open}
        onOpenChange={(next) => {
          onOpenChange(next);
          setOpen(next);
        }}
      >
        <DialogTrigger>New Tree</DialogTrigger>
        <DialogContent>
          <DialogTitle>Create a tree</DialogTitle>
          <input aria-label="Name" />
          <DialogFooter>
            <DialogClose>Cancel</DialogClose>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    );
  }

  const close: [string, () => Promise<unknown>][] = [
    ["Escape", () => userEvent.keyboard("{Escape}")],
    [
      "a press outside",
      () => userEvent.click(document.querySelector("[data-slot=dialog-overlay]")!),
    ],
    ["DialogClose", () => userEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["the close button", () => userEvent.click(screen.getByRole("button", { name: "Close" }))],
  ];

  it.each(close)("closes on %s and reports it", async (_name, action) => {
    const onOpenChange = vi.fn();
    render(<ControlledDialog onOpenChange={onOpenChange} />);
    await userEvent.click(screen.getByRole("button", { name: "New Tree" }));
    const dialog = await screen.findByRole("dialog", { name: "Create a tree" });
    expect(dialog.getAttribute("data-slot")).toBe("dialog-content");
    expect(onOpenChange.mock.calls).toEqual([[true]]);
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));

    await action();
    expect(onOpenChange.mock.calls).toEqual([[true], [false]]);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("adds the footer's own close button only when asked", async () => {
    render(
      <Dialog defaultOpen>
        <DialogContent showCloseButton={false}>
          <DialogTitle>Title</DialogTitle>
          <DialogFooter showCloseButton />
        </DialogContent>
      </Dialog>,
    );
    const dialog = await screen.findByRole("dialog");
    const buttons = [...dialog.querySelectorAll("button")].map((button) => button.textContent);
    expect(buttons).toEqual(["Close"]);
    expect(dialog.querySelector("[data-slot=dialog-footer] button")).not.toBeNull();
  });
});

describe("Select", () => {
  const labels: Record<string, string> = { small: "Small", large: "Large" };

  function Sizes({
    value,
    onValueChange,
  }: {
    value: string;
    onValueChange: (value: string | null) => void;
  }) {
    return (
      <Select value={value} onValueChange={onValueChange}>
        <SelectTrigger aria-label="Size">
          <SelectValue>{labels[value] ?? "Custom"}</SelectValue>
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="small">Small</SelectItem>
          <SelectItem value="large">Large</SelectItem>
        </SelectContent>
      </Select>
    );
  }

  it("chooses an item, reports its value and closes", async () => {
    function Chooser({ onValueChange }: { onValueChange: (value: string | null) => void }) {
      const [value, setValue] = useState("small");
      return (
        <Sizes
          value={value}
          onValueChange={(next) => {
            onValueChange(next);
            if (next !== null) setValue(next);
          }}
        />
      );
    }
    const onValueChange = vi.fn();
    render(<Chooser onValueChange={onValueChange} />);
    const trigger = screen.getByRole("combobox", { name: "Size" });
    expect(trigger.textContent).toBe("Small");
    expect(trigger.getAttribute("data-size")).toBe("default");

    await userEvent.click(trigger);
    const large = await screen.findByRole("option", { name: "Large" });
    await userEvent.click(large);
    expect(onValueChange.mock.calls.map(([value]) => value)).toEqual(["large"]);
    expect(trigger.textContent).toBe("Large");
    await waitFor(() => expect(screen.queryByRole("listbox")).toBeNull());
  });

  it("shows the caller's label for a value no item has, and checks no item", async () => {
    render(<Sizes value="medium" onValueChange={() => {}} />);
    const trigger = screen.getByRole("combobox", { name: "Size" });
    expect(trigger.textContent).toBe("Custom");
    await userEvent.click(trigger);
    await screen.findByRole("listbox");
    expect(screen.getAllByRole("option")).toHaveLength(2);
    expect(document.querySelectorAll("[data-slot=select-item] svg")).toHaveLength(0);
  });

  it("marks the selected item", async () => {
    render(<Sizes value="large" onValueChange={() => {}} />);
    await userEvent.click(screen.getByRole("combobox", { name: "Size" }));
    const large = await screen.findByRole("option", { name: "Large" });
    expect(large.getAttribute("aria-selected")).toBe("true");
    expect(large.querySelector("svg")).not.toBeNull();
    expect(screen.getByRole("option", { name: "Small" }).querySelector("svg")).toBeNull();
  });
});

describe("DropdownMenu", () => {
  function Menu({ onSelect }: { onSelect: (name: string) => void }) {
    return (
      <DropdownMenu>
        <DropdownMenuTrigger>Theme</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem onClick={() => onSelect("light")}>Light</DropdownMenuItem>
          <DropdownMenuItem onClick={() => onSelect("dark")} variant="destructive">
            Dark
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    );
  }

  const activate: [string, () => Promise<unknown>, string][] = [
    ["a click", () => userEvent.click(screen.getByRole("menuitem", { name: "Light" })), "light"],
    ["arrow keys and Enter", () => userEvent.keyboard("{ArrowDown}{ArrowDown}{Enter}"), "dark"],
  ];

  it.each(activate)("activates an item with %s and closes", async (_name, action, expected) => {
    const onSelect = vi.fn();
    render(<Menu onSelect={onSelect} />);
    const trigger = screen.getByRole("button", { name: "Theme" });
    await userEvent.click(trigger);
    const menu = await screen.findByRole("menu");
    expect(menu.getAttribute("data-slot")).toBe("dropdown-menu-content");
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    const items = screen.getAllByRole("menuitem");
    expect(items.map((item) => item.getAttribute("data-variant"))).toEqual([
      "default",
      "destructive",
    ]);

    await action();
    expect(onSelect.mock.calls).toEqual([[expected]]);
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(trigger.getAttribute("aria-expanded")).toBe("false");
  });

  // The inset look keys on the attribute's presence, so only a true `inset` may set it.
  it("marks only an inset item as inset", async () => {
    render(
      <DropdownMenu>
        <DropdownMenuTrigger>Trees</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem inset>In</DropdownMenuItem>
          <DropdownMenuItem inset={false}>Out</DropdownMenuItem>
          <DropdownMenuItem>Plain</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Trees" }));
    await screen.findByRole("menu");
    const items = screen.getAllByRole("menuitem");
    expect(items.map((item) => item.hasAttribute("data-inset"))).toEqual([true, false, false]);
  });

  it("closes on Escape without activating anything", async () => {
    const onSelect = vi.fn();
    render(<Menu onSelect={onSelect} />);
    await userEvent.click(screen.getByRole("button", { name: "Theme" }));
    await screen.findByRole("menu");
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(onSelect).not.toHaveBeenCalled();
  });
});
