// The callback registry, invoke and convertFileSrc.
;(function () {
  const internals = window.__HOST_INTERNALS__
  const schemeAddress = __QUOLLA_SCHEME_ADDRESS__
  const callbacks = new Map()

  function freshId() {
    const id = new Uint32Array(1)
    window.crypto.getRandomValues(id)
    return id[0]
  }

  function transformCallback(callback, once = false) {
    let id = freshId()
    while (callbacks.has(id)) id = freshId()
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id)
      return callback && callback(data)
    })
    return id
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) {
      callback(data)
    } else {
      console.warn(`[host] no callback ${id}: the page was reloaded while the host was still answering a call`)
    }
  }

  // Calls made before the route exists wait here and go out in call order once it does.
  const early = []
  let earlyTimer = null
  function flushEarly() {
    if (typeof internals.ipc !== 'function') return
    clearInterval(earlyTimer)
    earlyTimer = null
    while (early.length > 0) internals.ipc(early.shift())
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((data) => {
        resolve(data)
        unregisterCallback(error)
      }, true)
      const error = transformCallback((data) => {
        reject(data)
        unregisterCallback(callback)
      }, true)
      const message = { cmd, callback, error, payload, options }
      if (early.length === 0 && typeof internals.ipc === 'function') {
        internals.ipc(message)
      } else {
        early.push(message)
        if (earlyTimer === null) earlyTimer = setInterval(flushEarly, 50)
      }
    })
  }

  function convertFileSrc(filePath, scheme = 'asset') {
    return schemeAddress.replace('{scheme}', scheme) + encodeURIComponent(filePath)
  }

  const members = { invoke, transformCallback, unregisterCallback, runCallback, callbacks, convertFileSrc }
  for (const [name, value] of Object.entries(members)) {
    Object.defineProperty(internals, name, { value })
  }
})()
