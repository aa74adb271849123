// The page's font family reaches every control: buttons and fields render their Latin
// letters and digits in the same face as the rest of the page, not in the web view's
// default face for form controls (a serif one on Linux).
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startApp } from './harness.mjs'
import { clickVisible, waitDialog, waitIdle } from './view-helpers.mjs'

describe('fonts of the controls', () => {
  let app
  let page
  let cdp

  before(async () => {
    app = await startApp()
    page = app.page
    await page.waitForSelector('.planlist')
    cdp = await page.createCDPSession()
    await cdp.send('DOM.enable')
    await cdp.send('CSS.enable')
  })

  after(async () => {
    await cdp?.detach().catch(() => {})
    await app?.stop()
  })

  // The faces the web view actually drew a node's text in, its shadow tree included (a
  // field's text lies in the field's own tree).
  async function renderedFaces(selector) {
    const { root } = await cdp.send('DOM.getDocument', { depth: -1, pierce: true })
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector })
    assert.ok(nodeId, `node ${selector}`)
    const find = (n) => (n.nodeId === nodeId ? n : [...(n.children ?? []), ...(n.shadowRoots ?? [])].map(find).find(Boolean))
    const ids = []
    const walk = (n) => {
      if (n.nodeType === 1) ids.push(n.nodeId)
      for (const c of [...(n.children ?? []), ...(n.shadowRoots ?? [])]) walk(c)
    }
    walk(find(root))
    const faces = new Set()
    for (const id of ids) {
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId: id })
      for (const f of fonts) faces.add(f.familyName)
    }
    return [...faces].sort()
  }

  const family = (selector) => page.$eval(selector, (el) => getComputedStyle(el).fontFamily)

  it('gives the header button and a number field the page font family', async () => {
    await clickVisible(page, '.planlist', '新增计划')
    await waitDialog(page, 'plan-dialog')
    await page.evaluate(() => {
      // Latin letters and digits in the page's own text, to compare the controls with.
      const probe = document.createElement('p')
      probe.className = 'font-probe'
      probe.textContent = 'Velmora 24'
      document.querySelector('.app-main').appendChild(probe)
    })
    await waitIdle(page)
    const velmora = await page.evaluateHandle(() =>
      [...document.querySelectorAll('.header-right button')].find((b) => b.textContent.trim() === 'Velmora'),
    )
    await velmora.evaluate((b) => b.setAttribute('data-probe', 'velmora'))

    const pageFamily = await family('body')
    const controls = {
      'header button': '.header-right button[data-probe="velmora"]',
      'its label': '.header-right button[data-probe="velmora"] span',
      'number field': '.plan-dialog .el-input-number input',
      'text field': '.plan-dialog .el-input input',
    }
    const seen = {}
    for (const [name, selector] of Object.entries(controls)) seen[name] = await family(selector)
    assert.deepEqual(seen, Object.fromEntries(Object.keys(controls).map((k) => [k, pageFamily])))

    // And drawn in the face the page's own text gets, not merely named so.
    const pageFaces = await renderedFaces('.font-probe')
    assert.deepEqual(await renderedFaces('.header-right button[data-probe="velmora"] span'), pageFaces)
    assert.deepEqual(await renderedFaces('.plan-dialog .el-input-number input'), pageFaces)
  })
})
