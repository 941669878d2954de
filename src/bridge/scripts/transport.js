// The transport: one POST to the ipc scheme per call, and the page's message channel once that
// has failed. The key lives only in this function's scope; no page object exposes it.
//
// Each POST names the length of the body it carries (Ipc-Body-Length): a host whose web view may
// hand over a request without its body, or without its Origin, runs only a call that arrived
// whole and judgeable, and answers any other with Ipc-Fallback "channel". The page then sends that
// call, and every later one, on the message channel, which carries the payload inside the message.
;(function () {
  const invokeKey = __QUOLLA_BRIDGE_KEY__
  const internals = window.__HOST_INTERNALS__
  let schemeFailed = false

  // Maps become objects, byte arrays and buffers arrays of byte values.
  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value)
    if (value instanceof Uint8Array) return Array.from(value)
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value))
    return value
  }

  function isRaw(payload) {
    return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)
  }

  function sendByChannel(message) {
    const options = message.options || {}
    window.ipc.postMessage(
      JSON.stringify(
        {
          cmd: message.cmd,
          callback: message.callback,
          error: message.error,
          options: { ...options, customProtocolIpcBlocked: true },
          payload: message.payload,
          __INVOKE_KEY__: invokeKey,
        },
        replacer,
      ),
    )
  }

  function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message
    const raw = isRaw(payload)
    const headers = new Headers((options && options.headers) || {})
    const body = raw ? payload : JSON.stringify(payload, replacer)
    const length = raw ? payload.byteLength : new TextEncoder().encode(body).length
    headers.set('Content-Type', raw ? 'application/octet-stream' : 'application/json')
    headers.set('Ipc-Body-Length', `${length}`)
    headers.set('Ipc-Callback', `${callback}`)
    headers.set('Ipc-Error', `${error}`)
    headers.set('Ipc-Invoke-Key', invokeKey)
    fetch(internals.convertFileSrc(cmd, 'ipc'), {
      method: 'POST',
      body,
      headers,
    })
      .then((response) => {
        if (response.headers.get('Ipc-Fallback') === 'channel') {
          throw new Error('the host could not take this call on the scheme')
        }
        const id = response.headers.get('Ipc-Response') === 'ok' ? callback : error
        const type = (response.headers.get('Content-Type') || '').split(',')[0]
        const body =
          type === 'application/json'
            ? response.json()
            : type === 'text/plain'
              ? response.text()
              : response.arrayBuffer()
        return body.then((data) => ({ id, data }))
      })
      .then(
        ({ id, data }) => internals.runCallback(id, data),
        (reason) => {
          console.warn('IPC scheme request failed, switching to the message channel:', reason)
          schemeFailed = true
          sendByChannel(message)
        },
      )
  }

  Object.defineProperty(internals, 'postMessage', {
    value: (message) => (schemeFailed ? sendByChannel(message) : sendByScheme(message)),
  })
})()
