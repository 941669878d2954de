// The labels of the window and the web view this page lives in.
Object.defineProperty(window.__HOST_INTERNALS__, 'metadata', {
  value: Object.freeze({
    currentWindow: Object.freeze({ label: __QUOLLA_WINDOW_LABEL__ }),
    currentWebview: Object.freeze({ windowLabel: __QUOLLA_WINDOW_LABEL__, label: __QUOLLA_WEBVIEW_LABEL__ }),
  }),
})
