// The event set's hook for removing a page listener of a host event.
Object.defineProperty(window.__HOST_INTERNALS__.plugins, 'event', {
  value: Object.freeze({
    unregisterListener(event, eventId) {
      const forEvent = window.__HOST_INTERNALS__.eventListeners.get(event)
      if (forEvent) forEvent.delete(eventId)
      window.__HOST_INTERNALS__.unregisterCallback(eventId)
    },
  }),
})
