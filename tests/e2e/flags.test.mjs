// The start-hidden switch "--flag1" and the arguments that only look like it.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { waitFor, withApp } from './harness.mjs'

const visible = async (app) => (await app.invoke('window:is_visible')).value

test('"--flag1" among the arguments starts hidden; the tray brings the window back', async () => {
  await withApp({ args: ['first', '--flag1', 'last'] }, async (app) => {
    assert.ok(app.page, app.stderr())
    await app.page.waitForFunction(() => !!window.__norvikaBridge)
    await waitFor(async () => (await visible(app)) === false, { what: 'the window to be hidden' })
    await app.tray(0)
    await waitFor(() => visible(app), { what: 'the window to show' })
  })
})

test('arguments that differ from the switch in case, dashes or a value leave the window visible', async () => {
  await withApp({ args: ['--Flag1', '-flag1', '--flag1=1', '--flag12', ' --flag1'] }, async (app) => {
    assert.ok(app.page, app.stderr())
    await app.page.waitForFunction(() => !!window.__norvikaBridge)
    // Setup has run once the store answers.
    await waitFor(async () => (await app.invoke('get_setting', { key: 'auto_remind' })).ok, { what: 'setup' })
    assert.equal(await visible(app), true)
  })
})
