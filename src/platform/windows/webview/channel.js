// The page's message channel on Windows: texts go to the host as the web view's web messages;
// the host's answers arrive as scripts it runs in this page.
;(function () {
  const webview = window.chrome && window.chrome.webview
  function postMessage(text) {
    if (!webview) {
      console.error('message channel: the host is not reachable from this page')
      return
    }
    webview.postMessage(String(text))
  }
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) })
})()
