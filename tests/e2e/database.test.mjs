// A "qlx.db" the program cannot use stops it at start-up with its message: on standard
// error, and in an error box for a user who started it from a desktop; closing the box
// ends the program with code 1.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import { mkdirSync, writeFileSync } from 'node:fs'
import { waitFor, withApp } from './harness.mjs'

// Another program holding the store's write lock for the whole test.
let holder = null
async function lockedBy(db) {
  holder = spawn('sqlite3', [db], { stdio: ['pipe', 'pipe', 'inherit'] })
  holder.stdin.write("CREATE TABLE IF NOT EXISTS t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1); SELECT 'held';\n")
  let out = ''
  while (!out.includes('held')) out += (await once(holder.stdout, 'data'))[0]
}

const cases = [
  ['a file that is not a database', (db) => writeFileSync(db, 'this is not a database, just text\n'.repeat(64)), /file is not a database/],
  ['a directory in its place', (db) => mkdirSync(db), /.+/],
  ['a file another program holds locked', lockedBy, /database is locked/],
]

for (const [what, setupDb, reason] of cases) {
  test(`qlx.db as ${what}: the program stops with "failed to initialize database"`, { timeout: 120000 }, async () => {
    try {
      await withApp({ setupDb, tray: false }, async (app) => {
        const box = await app.errorBox()
        assert.equal(box.title, 'Norvika系统')
        const message = await waitFor(
          () => app.stderr().split('\n').find((l) => l.startsWith('failed to initialize database')),
          { what: 'the message on standard error' },
        )
        assert.match(message, /failed to initialize database: ".+"/)
        assert.match(message, reason)
        assert.ok(box.text.includes(message), box.text)
        await box.close()
        const code = await app.exited
        assert.notEqual(code, 0)
        assert.equal(code, 1)
        assert.match(app.stderr(), /failed to initialize database: ".+"/)
      })
    } finally {
      if (holder) holder.kill()
      holder = null
    }
  })
}
