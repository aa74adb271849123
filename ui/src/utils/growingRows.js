// A long list shown in an el-table without paging: the table starts with the first
// `step` rows and takes the next `step` each time its last stretch scrolls into view, so
// a view over tens of thousands of rows opens at once and every row is reached by
// scrolling. Lists of up to `step` rows are shown whole from the start.
//
//   const { rows, hasMore, sentinel } = useGrowingRows(listRef)
//   <div class="grow-wrap">
//     <el-table :data="rows" ... />
//     <div v-if="hasMore" ref="sentinel" class="grow-sentinel" />
//   </div>
//
// The sentinel covers the last stretch of the table (see growingRows.css); while any
// of it is visible the table grows. A reload keeps the rows already reached.

import { computed, nextTick, onBeforeUnmount, ref, watch } from 'vue'
import './growingRows.css'

export const ROW_STEP = 50

export function useGrowingRows(source, step = ROW_STEP) {
  const canObserve = typeof IntersectionObserver !== 'undefined'
  const shown = ref(canObserve ? step : Infinity)
  const sentinel = ref(null)

  const rows = computed(() => {
    const all = source.value
    return all.length <= shown.value ? all : all.slice(0, shown.value)
  })
  const hasMore = computed(() => source.value.length > shown.value)

  let observer = null
  if (canObserve) {
    observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) grow()
    })
  }

  function grow() {
    if (!hasMore.value) return
    shown.value += step
    // The sentinel may still be in view after the table grew; observing it afresh
    // reports its state again, so the table keeps growing until it fills the view.
    nextTick(() => {
      const el = sentinel.value
      if (observer && el) {
        observer.unobserve(el)
        observer.observe(el)
      }
    })
  }

  watch(sentinel, (el, old) => {
    if (!observer) return
    if (old) observer.unobserve(old)
    if (el) observer.observe(el)
  })

  onBeforeUnmount(() => {
    if (observer) observer.disconnect()
    observer = null
  })

  return { rows, hasMore, sentinel, grow }
}
