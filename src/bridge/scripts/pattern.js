// The bridge's pattern: calls go straight from the route to the transport.
Object.defineProperty(window.__HOST_INTERNALS__, '__pattern', {
  value: Object.freeze({ pattern: 'plain' }),
})
