// Marks the page as hosted and creates the bridge's page object, unless a frame already has it.
Object.defineProperty(window, '__QUOLLA_HOSTED__', { value: true })
if (!window.__HOST_INTERNALS__) {
  Object.defineProperty(window, '__HOST_INTERNALS__', { value: { plugins: {} } })
}
