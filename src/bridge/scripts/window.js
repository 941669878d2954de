// Drag regions: a left-button press on an element carrying the drag-region attribute moves the
// window, a double click on it maximizes or restores it.
;(function () {
  const attribute = 'data-quolla-drag-region'
  function inRegion(target) {
    return target instanceof Element && target.hasAttribute(attribute)
  }
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !inRegion(event.target)) return
    event.preventDefault()
    const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging'
    window.__HOST_INTERNALS__.invoke(`plugin:window|${command}`).catch(() => {})
  })
})()
