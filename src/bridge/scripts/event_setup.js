// The page side of host events: listeners by event name, reached through registered callbacks.
;(function () {
  const internals = window.__HOST_INTERNALS__
  const listeners = new Map()
  Object.defineProperty(internals, 'eventListeners', { value: listeners })
})()
