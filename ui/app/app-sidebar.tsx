import {
  IconDeviceLaptop,
  IconDots,
  IconHome,
  IconMoon,
  IconPlus,
  IconSettings,
  IconSun,
  IconTrash,
} from "@tabler/icons-react";
import { Link, useLocation } from "wouter";

import { deleteTree } from "@/lib/storage";
import { useFolderPathStore } from "@/lib/stores";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "@/components/dropdown-menu";
import {
  Sidebar,
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarGroupAction,
  SidebarGroupContent,
  SidebarGroupLabel,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuAction,
  SidebarMenuButton,
  SidebarMenuItem,
} from "@/components/sidebar";
import { CreateTreeDialog } from "@/app/create-tree-dialog";
import { useTreeNames } from "@/app/hooks/use-tree-names";
import { useTheme } from "@/components/theme/theme-provider";
import { routerPath, treePath } from "@/lib/tree-link";

// The left column of the layout: navigation, the trees of the folder with their create and delete
// actions, and the theme. It lists the trees when it mounts and again whenever a create or delete
// made in the application raises the folder store's refresh counter; nothing else lists again.

const navigation = [
  { label: "Home", icon: IconHome, path: "/" },
  { label: "Settings", icon: IconSettings, path: "/settings" },
] as const;

export function AppSidebar() {
  const refreshKey = useFolderPathStore((state) => state.refreshKey);
  const [location] = useLocation();
  const { theme } = useTheme();
  const trees = useTreeNames(refreshKey);

  const ThemeIcon = theme === "system" ? IconDeviceLaptop : theme === "dark" ? IconMoon : IconSun;

  return (
    <Sidebar variant="floating" collapsible="offcanvas" side="left">
      <SidebarHeader>
        <SidebarMenu>
          <SidebarMenuItem>
            <SidebarMenuButton className="gap-2 text-xl font-bold">
              <img src="/Quolla.svg" alt="Quolla" className="size-8" />
              Quolla
            </SidebarMenuButton>
          </SidebarMenuItem>
        </SidebarMenu>
      </SidebarHeader>
      <SidebarContent>
        <SidebarGroup>
          <SidebarGroupLabel>General</SidebarGroupLabel>
          <SidebarGroupContent>
            <SidebarMenu>
              {navigation.map(({ label, icon: Icon, path }) => (
                <Link key={path} href={path}>
                  <SidebarMenuItem>
                    <SidebarMenuButton isActive={location === path}>
                      <Icon /> {label}
                    </SidebarMenuButton>
                  </SidebarMenuItem>
                </Link>
              ))}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>
        <SidebarGroup>
          <SidebarGroupLabel>Trees</SidebarGroupLabel>
          <CreateTreeDialog trigger={<SidebarGroupAction aria-label="Create Tree" />}>
            <IconPlus className="size-4" />
          </CreateTreeDialog>
          <SidebarGroupContent>
            <SidebarMenu>
              {trees.length === 0 ? (
                <SidebarMenuItem>
                  <SidebarMenuButton disabled>No trees found</SidebarMenuButton>
                </SidebarMenuItem>
              ) : (
                trees.map((name) => (
                  <SidebarMenuItem key={name}>
                    <Link href={treePath(name)}>
                      <SidebarMenuButton isActive={location === routerPath(treePath(name))}>
                        {name}
                      </SidebarMenuButton>
                    </Link>
                    <TreeItemMenu name={name} />
                  </SidebarMenuItem>
                ))
              )}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>
      </SidebarContent>
      <SidebarFooter>
        <SidebarMenu>
          <SidebarMenuItem>
            <SidebarMenuButton className="capitalize">
              <ThemeIcon />
              {theme}
            </SidebarMenuButton>
            <ThemeMenu />
          </SidebarMenuItem>
        </SidebarMenu>
      </SidebarFooter>
    </Sidebar>
  );
}

export function ThemeMenu() {
  const { setTheme } = useTheme();
  const choices = [
    ["Light", "light"],
    ["Dark", "dark"],
    ["System", "system"],
  ] as const;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger render={<SidebarMenuAction aria-label="Theme" />}>
        <IconDots />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {choices.map(([label, value]) => (
          <DropdownMenuItem key={value} onClick={() => setTheme(value)}>
            {label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function TreeItemMenu({ name }: { name: string }) {
  const [, navigate] = useLocation();
  const remove = () => {
    // A failed delete (the file already gone, a host call refused) changes nothing on screen.
    deleteTree(name).then(
      () => navigate("/"),
      () => {},
    );
  };
  return (
    <DropdownMenu>
      <DropdownMenuTrigger render={<SidebarMenuAction aria-label={`Actions of ${name}`} />}>
        <IconDots />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuItem variant="destructive" onClick={remove}>
          <IconTrash /> Delete
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
