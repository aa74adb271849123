// A "qlx.db" the program cannot use stops it at start-up with its message.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { withApp } from './harness.mjs'

const cases = [
  ['a file that is not a database', (db) => writeFileSync(db, 'this is not a database, just text\n'.repeat(64))],
  ['a directory in its place', (db) => mkdirSync(db)],
]

for (const [what, setupDb] of cases) {
  test(`qlx.db as ${what}: the program stops with "failed to initialize database"`, async () => {
    await withApp({ setupDb, tray: false }, async (app) => {
      const code = await app.exited
      assert.notEqual(code, 0)
      assert.match(app.stderr(), /failed to initialize database: ".+"/)
    })
  })
}
