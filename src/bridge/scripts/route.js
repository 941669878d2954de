// The route from invoke to the transport. Without an isolation frame it passes the call on as is.
Object.defineProperty(window.__HOST_INTERNALS__, 'ipc', {
  value: function ipc(message) {
    window.__HOST_INTERNALS__.postMessage(message)
  },
})
