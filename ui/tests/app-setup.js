// Mounts page components the way the page's start-up does: Pinia, the router (in memory
// here), Element Plus with zh-cn and every icon registered by name (and virtual tables
// given a fixed room, see virtual-table.js).
import { nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import ElementPlus from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import * as icons from '@element-plus/icons-vue'
import { createAppRouter } from '../src/router.js'
import { autoResizerStub } from './virtual-table.js'

export async function mountWithApp(component, { path = '/', attach = true } = {}) {
  const router = createAppRouter(createMemoryHistory())
  router.push(path)
  await router.isReady()
  const iconComponents = Object.fromEntries(Object.entries(icons))
  const wrapper = mount(component, {
    attachTo: attach ? document.body : undefined,
    global: {
      plugins: [createPinia(), router, [ElementPlus, { locale: zhCn }]],
      components: iconComponents,
      stubs: { ElAutoResizer: autoResizerStub },
    },
  })
  return { wrapper, router }
}

// Lets pending promise callbacks and Vue's updates run.
// Lets pending promise callbacks and Vue's updates run (microtasks only, so it also works
// under fake timers).
export async function settle(rounds = 100) {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
  await nextTick()
}
