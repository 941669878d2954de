// The page's message channel on the test platform: texts go to the host as POSTs, scripts from
// the host arrive on an event stream and run in this page.
;(function () {
  const page = Array.from(window.crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join('')
  const events = new EventSource(`/__quolla/channel/events?page=${page}`)
  const opened = new Promise((resolve) => events.addEventListener('open', resolve, { once: true }))
  events.addEventListener('message', (event) => {
    ;(0, eval)(event.data)
  })
  let chain = Promise.resolve()
  function postMessage(text) {
    // One after another, so the host receives texts in the order the page posted them.
    chain = chain
      .then(() => opened)
      .then(() => fetch(`/__quolla/channel/post?page=${page}`, { method: 'POST', body: String(text) }))
      .catch((reason) => console.error('message channel:', reason))
  }
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) })
})()
