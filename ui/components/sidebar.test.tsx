import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeMedia, type FakeMedia } from "@/components/test/fake-media";
import {
  Sidebar,
  SidebarContent,
  SidebarMenu,
  SidebarMenuAction,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarProvider,
  SidebarTrigger,
  useSidebar,
} from "@/components/sidebar";

let media: FakeMedia;
beforeEach(() => {
  media = installFakeMedia({ width: 1024 });
});

function Layout({ onTriggerClick }: { onTriggerClick?: () => void }) {
  return (
    <SidebarProvider>
      <Sidebar variant="floating">
        <SidebarContent>
          <span>Trees</span>
        </SidebarContent>
      </Sidebar>
      <main>
        <SidebarTrigger variant="outline" onClick={onTriggerClick} />
        <input aria-label="Tree name" />
      </main>
    </SidebarProvider>
  );
}

const desktop = () => document.querySelector<HTMLElement>("[data-slot=sidebar]:not([data-mobile])");
const trigger = () => screen.getByRole("button", { name: "Toggle Sidebar" });

describe("SidebarProvider and Sidebar", () => {
  it("toggles the desktop sidebar from the trigger, after the caller's handler", async () => {
    const seen: (string | null | undefined)[] = [];
    render(<Layout onTriggerClick={() => seen.push(desktop()?.getAttribute("data-state"))} />);
    const sidebar = desktop()!;
    expect(sidebar.getAttribute("data-state")).toBe("expanded");
    expect(sidebar.getAttribute("data-collapsible")).toBe("");
    expect(sidebar.getAttribute("data-variant")).toBe("floating");
    expect(sidebar.getAttribute("data-side")).toBe("left");

    await userEvent.click(trigger());
    expect(seen).toEqual(["expanded"]);
    expect(sidebar.getAttribute("data-state")).toBe("collapsed");
    expect(sidebar.getAttribute("data-collapsible")).toBe("offcanvas");
    await userEvent.click(trigger());
    expect(sidebar.getAttribute("data-state")).toBe("expanded");
  });

  it("opens a 13rem sheet on narrow windows, keeping the desktop state apart", async () => {
    render(<Layout />);
    act(() => media.setWidth(767));
    expect(desktop()).toBeNull();

    await userEvent.click(trigger());
    const sheet = await screen.findByRole("dialog", { name: "Sidebar" });
    expect(sheet.getAttribute("data-mobile")).toBe("true");
    expect(sheet.getAttribute("data-side")).toBe("left");
    expect(sheet.style.getPropertyValue("--sidebar-width")).toBe("13rem");
    expect(sheet.className.split(" ")).toEqual(
      expect.arrayContaining(["w-(--sidebar-width)", "data-[side=left]:w-(--sidebar-width)"]),
    );
    expect(sheet.className).not.toContain("w-3/4");
    expect(screen.getByText("Displays the mobile sidebar.")).toBeTruthy();
    expect(screen.getByText("Trees")).toBeTruthy();

    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    act(() => media.setWidth(768));
    expect(desktop()!.getAttribute("data-state")).toBe("expanded");
  });

  it.each([
    ["Ctrl+B", { key: "b", ctrlKey: true }, "collapsed"],
    ["Meta+B", { key: "b", metaKey: true }, "collapsed"],
    ["Ctrl+Shift+B", { key: "B", ctrlKey: true, shiftKey: true }, "expanded"],
    ["plain b", { key: "b" }, "expanded"],
    ["Alt+B", { key: "b", altKey: true }, "expanded"],
  ])("%s", (_name, init, expected) => {
    render(<Layout />);
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => {
      screen.getByLabelText("Tree name").dispatchEvent(event);
    });
    expect(desktop()!.getAttribute("data-state")).toBe(expected);
    expect(event.defaultPrevented).toBe(expected === "collapsed");
  });

  it("toggles again on every auto-repeat of the shortcut", () => {
    render(<Layout />);
    for (const repeat of [false, true, true]) {
      fireEvent.keyDown(window, { key: "b", ctrlKey: true, repeat });
    }
    expect(desktop()!.getAttribute("data-state")).toBe("collapsed");
  });

  it("toggles the sheet, not the desktop state, with the shortcut on narrow windows", async () => {
    render(<Layout />);
    act(() => media.setWidth(500));
    fireEvent.keyDown(window, { key: "b", ctrlKey: true });
    await screen.findByRole("dialog", { name: "Sidebar" });
    act(() => media.setWidth(1024));
    expect(desktop()!.getAttribute("data-state")).toBe("expanded");
  });

  it("hands the new state to a controlling caller", async () => {
    const onOpenChange = vi.fn();
    render(
      <SidebarProvider open={false} onOpenChange={onOpenChange}>
        <Sidebar />
        <SidebarTrigger />
      </SidebarProvider>,
    );
    await userEvent.click(trigger());
    expect(onOpenChange).toHaveBeenCalledWith(true);
    expect(desktop()!.getAttribute("data-state")).toBe("collapsed");
  });

  it("renders a plain panel when not collapsible", () => {
    render(
      <SidebarProvider>
        <Sidebar collapsible="none">x</Sidebar>
      </SidebarProvider>,
    );
    const sidebar = document.querySelector("[data-slot=sidebar]")!;
    expect(sidebar.hasAttribute("data-state")).toBe(false);
    expect(sidebar.textContent).toBe("x");
  });

  it("useSidebar outside a provider throws", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Orphan() {
      useSidebar();
      return null;
    }
    expect(() => render(<Orphan />)).toThrow("useSidebar must be used within a SidebarProvider.");
    vi.restoreAllMocks();
  });
});

describe("SidebarTrigger", () => {
  it.each([
    ["default ghost look", {}, ["hover:bg-muted", "size-7"], ["bg-background"]],
    [
      "caller's outline variant",
      { variant: "outline" as const },
      ["border-border", "bg-background"],
      [],
    ],
    ["caller's className", { className: "size-9" }, ["size-9"], ["size-7"]],
  ])("%s", (_name, props, present, absent) => {
    render(
      <SidebarProvider>
        <SidebarTrigger {...props} />
      </SidebarProvider>,
    );
    const button = trigger();
    expect(button.getAttribute("data-slot")).toBe("sidebar-trigger");
    expect(button.getAttribute("data-sidebar")).toBe("trigger");
    const classes = button.className.split(" ");
    expect(classes).toEqual(expect.arrayContaining(present));
    for (const name of absent) expect(classes).not.toContain(name);
  });
});

describe("menu parts", () => {
  function Menu(props: { active?: boolean; disabled?: boolean; onClick?: () => void }) {
    return (
      <SidebarProvider>
        <SidebarMenu>
          <SidebarMenuItem>
            <SidebarMenuButton
              isActive={props.active}
              disabled={props.disabled}
              onClick={props.onClick}
              size="lg"
            >
              <span>Home</span>
            </SidebarMenuButton>
            <SidebarMenuAction showOnHover aria-label="More" />
          </SidebarMenuItem>
          <SidebarMenuItem>
            <SidebarMenuButton render={<a href="/tree/Oak" />} className="h-10">
              Oak
            </SidebarMenuButton>
          </SidebarMenuItem>
        </SidebarMenu>
      </SidebarProvider>
    );
  }

  it.each([
    ["active", { active: true }, ""],
    ["inactive", { active: false }, null],
  ])("writes data-active for an %s button", (_name, props, expected) => {
    render(<Menu {...props} />);
    const button = screen.getByRole("button", { name: "Home" });
    expect(button.getAttribute("data-active")).toBe(expected);
    expect(button.getAttribute("data-size")).toBe("lg");
    expect(button.getAttribute("data-sidebar")).toBe("menu-button");
    expect(button.getAttribute("data-slot")).toBe("sidebar-menu-button");
  });

  it("ignores clicks on a disabled button", async () => {
    const onClick = vi.fn();
    render(<Menu disabled onClick={onClick} />);
    await userEvent.click(screen.getByRole("button", { name: "Home" }));
    expect(onClick).not.toHaveBeenCalled();
  });

  it("merges into the caller's element", () => {
    render(<Menu />);
    const link = screen.getByRole("link", { name: "Oak" });
    expect(link.getAttribute("href")).toBe("/tree/Oak");
    expect(link.getAttribute("data-sidebar")).toBe("menu-button");
    expect(link.getAttribute("data-size")).toBe("default");
    const classes = link.className.split(" ");
    expect(classes).toEqual(expect.arrayContaining(["h-10", "p-2", "rounded-md"]));
    expect(classes).not.toContain("h-8");
  });

  it("hides an action until hover only when asked", () => {
    render(<Menu />);
    const action = screen.getByRole("button", { name: "More" });
    expect(action.getAttribute("data-sidebar")).toBe("menu-action");
    expect(action.className.split(" ")).toEqual(
      expect.arrayContaining(["md:opacity-0", "group-hover/menu-item:opacity-100"]),
    );
  });

  it.each([
    ["collapsed", false, false],
    ["expanded", true, true],
  ])(
    "hides the tooltip on the desktop unless collapsed (%s)",
    async (_name, defaultOpen, hidden) => {
      render(
        <SidebarProvider defaultOpen={defaultOpen}>
          <SidebarMenuButton tooltip="Home tip">Home</SidebarMenuButton>
        </SidebarProvider>,
      );
      await userEvent.hover(screen.getByRole("button", { name: "Home" }));
      const tip = await screen.findByText("Home tip", {}, { timeout: 2000 });
      expect(tip.closest("[data-slot=tooltip-content]")!.hasAttribute("hidden")).toBe(hidden);
    },
  );
});
