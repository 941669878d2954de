import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { Route } from "wouter";

import { routerPath, treeNameFromParam, treePath } from "./tree-path";

describe("tree links through the router", () => {
  // Each name must come back out of the real router's route parameter as itself.
  const names = ["plan", "My tree", "a#b", "q?x", "50%", "100%23", "%E2%82%AC", "a%2Fb", "Ödön 東", "x&y=z"];

  it.each(names)("the link of %j gives the name back", (name) => {
    window.history.pushState(null, "", treePath(name));
    render(
      <Route path="/tree/:id">
        {(params) => <output>{treeNameFromParam(params.id)}</output>}
      </Route>,
    );
    expect(screen.getByRole("status").textContent).toBe(name);
    expect(routerPath(window.location.pathname)).toBe(routerPath(treePath(name)));
  });

  it.each([
    ["/tree/My%20tree", "My tree"],
    ["/tree/50%", "50%"],
  ])("a typed path %s opens %j", (path, name) => {
    window.history.pushState(null, "", path);
    render(<Route path="/tree/:id">{(params) => <output>{treeNameFromParam(params.id)}</output>}</Route>);
    expect(screen.getByRole("status").textContent).toBe(name);
  });
});
