// The page's message channel on the desktop: texts go to the host through the web view's script
// message handler "ipc"; the host's answers arrive as scripts it runs in this page.
;(function () {
  const handlers = window.webkit && window.webkit.messageHandlers
  function postMessage(text) {
    if (!handlers || !handlers.ipc) {
      console.error('message channel: the host is not reachable from this page')
      return
    }
    handlers.ipc.postMessage(String(text))
  }
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) })
})()
