// Starts the real program under a virtual display and connects to its web view.
//
//   const app = await startApp({ args, env, setupDb, exe })
//   app.page / app.browser   puppeteer-core page of the window "main" and its browser
//   app.proc, app.dir        the program's process and the fresh directory it runs from
//                            (under the system's temporary folder, removed by stop())
//   app.dbPath               "qlx.db" beside the copied program
//   await app.query(sql)     rows as objects, through `sqlite3 -json`
//   await app.screenshot(n)  the whole display (tray and menus included) into artifacts/
//   await app.exited         the exit code (or the signal's name)
//   app.stderr()             what the program wrote to standard error so far
//   app.opened()             addresses handed to the system's default handler
//   await app.tray(item)     right-clicks the tray icon and chooses a menu item by position
//   await app.closeWindow()  asks the window to close, as its close button does
//   await app.errorBox()     the error box of a failed start: { title, text, close() }
//   await app.invoke(n, a)   calls the page's bridge: resolves { ok, value } or { ok, error }
//   await app.script(expr, { userGesture })   runs `expr` in the page as its own script
//                            would run (no user action unless asked), without waiting for it
//   await app.processes()    the program and its engine's processes: [{ pid, args }]
//   await app.pss()          their memory (proportional set size) summed, in bytes
//   await app.stop()
//
// If the program ends before its page can be reached, startApp still resolves, with `page`
// and `browser` null; await `exited` and read `stderr()`. A program that refuses its
// database waits for its error box to be closed before it ends (`errorBox`).
//
//   scratchDir(prefix)       a fresh folder under the system's temporary folder, removed
//                            when the test file's process ends, passed or failed
//
// Nothing the suite makes outlives the test file's process: folders from scratchDir are
// removed when it ends, and when it is interrupted (SIGINT, SIGTERM, SIGHUP) the programs
// and helpers still running are ended first.
import { spawn, execFile } from 'node:child_process'
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync, chmodSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import puppeteer from 'puppeteer-core'

const run = promisify(execFile)
const here = dirname(fileURLToPath(import.meta.url))
export const ARTIFACTS = join(here, 'artifacts')
const ORIGIN = 'norvika://localhost'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

const scratch = new Set()
const running = new Set()

export function scratchDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix))
  scratch.add(dir)
  return dir
}

function removeScratch(dir) {
  rmSync(dir, { recursive: true, force: true })
  scratch.delete(dir)
}

// A process of the suite's own, ended with the test file's process if it is still running.
function tracked(proc) {
  running.add(proc)
  proc.on('exit', () => running.delete(proc))
  return proc
}

function cleanUp() {
  for (const proc of running) kill(proc)
  for (const dir of scratch) removeScratch(dir)
}
process.on('exit', cleanUp)
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  // Once cleaned up, the signal is raised again with its own handling back in place, so
  // the process still ends as that signal ends it.
  process.once(signal, () => {
    cleanUp()
    process.kill(process.pid, signal)
  })
}

// The program and the X tools must agree on a UTF-8 locale, whatever the caller has (a
// fresh machine often sets no LANG at all). In the POSIX locale Qt writes the window's
// legacy title property (WM_NAME) as Latin-1 text holding UTF-8 bytes, and xdotool then
// finds no window named "Norvika系统". Every process the suite starts inherits this.
function usesUtf8(env) {
  const ctype = env.LC_ALL || env.LC_CTYPE || env.LANG || ''
  return /utf-?8/i.test(ctype)
}
if (!usesUtf8(process.env)) process.env.LC_ALL = 'C.UTF-8'

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolvePort(port))
    })
  })
}

// Xvfb picks a free display itself and tells its number on fd 3.
function startXvfb() {
  return new Promise((resolveX, reject) => {
    const proc = tracked(
      spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {
        stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
      }),
    )
    let text = ''
    const timer = setTimeout(() => {
      kill(proc)
      reject(new Error('Xvfb did not start'))
    }, 10000)
    proc.stdio[3].on('data', (chunk) => {
      text += chunk
      if (text.includes('\n')) {
        clearTimeout(timer)
        resolveX({ proc, display: `:${text.trim()}` })
      }
    })
    proc.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)))
  })
}

async function waitFor(fn, { timeout = 20000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout
  let last
  while (Date.now() < end) {
    try {
      const v = await fn()
      if (v) return v
    } catch (e) {
      last = e
    }
    await sleep(interval)
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`)
}

function kill(proc, signal = 'SIGTERM') {
  if (proc && proc.exitCode === null && proc.signalCode === null) {
    try {
      proc.kill(signal)
    } catch {}
  }
}

// Builds the small X11 tool that sends a window the close request of its close button,
// once per test file.
let xclose = null
function xcloseTool() {
  if (!xclose) {
    const out = join(scratchDir('norvika-xclose-'), 'xclose')
    xclose = run('cc', ['-O2', '-o', out, join(here, 'xclose.c'), '-lX11']).then(() => out)
  }
  return xclose
}

export async function startApp({ args = [], env = {}, setupDb = null, exe = process.env.NORVIKA_EXE, tray = true } = {}) {
  if (!exe || !existsSync(exe)) throw new Error(`the built program is missing (NORVIKA_EXE=${exe})`)
  const dir = scratchDir('norvika-e2e-')
  const program = join(dir, 'norvika')
  const dbPath = join(dir, 'qlx.db')
  // The system's default handler, replaced by one that writes down what it was given.
  const bin = join(dir, 'bin')
  const openedLog = join(dir, 'opened.txt')
  const home = join(dir, 'home')
  // Qt's own runtime folder, which it would otherwise make as /tmp/runtime-<user>.
  const runtime = join(dir, 'runtime')
  const helpers = []
  let xvfb, port
  try {
    copyFileSync(resolve(exe), program)
    chmodSync(program, 0o755)
    if (setupDb) await setupDb(dbPath)
    mkdirSync(bin)
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`, { mode: 0o755 })
    mkdirSync(home)
    mkdirSync(runtime, { mode: 0o700 })

    xvfb = await startXvfb()
    helpers.push(xvfb.proc)
    if (tray) {
      const trayer = spawn(
        'trayer',
        ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'true', '--expand', 'true'],
        { env: { ...process.env, DISPLAY: xvfb.display }, stdio: 'ignore' },
      )
      helpers.push(tracked(trayer))
      await sleep(300)
    }

    port = await freePort()
  } catch (e) {
    // A start that fails before the program runs leaves nothing behind either.
    for (const h of helpers) kill(h)
    removeScratch(dir)
    throw e
  }
  let stderr = ''
  const startedAt = Date.now()
  const proc = spawn(program, args, {
    cwd: dir,
    env: {
      ...process.env,
      DISPLAY: xvfb.display,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      PATH: `${bin}:${process.env.PATH}`,
      QT_QPA_PLATFORM: 'xcb',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
      DBUS_SESSION_BUS_ADDRESS: 'disabled:',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  tracked(proc)
  proc.stdout.on('data', () => {})
  proc.stderr.on('data', (chunk) => {
    stderr += chunk
  })
  const exited = new Promise((resolveExit) => {
    proc.on('exit', (code, signal) => resolveExit(code ?? signal))
  })
  let ended = false
  exited.then(() => {
    ended = true
  })

  let cdp = null
  const app = {
    page: null,
    browser: null,
    proc,
    dir,
    dbPath,
    display: xvfb.display,
    port,
    startedAt, // Date.now() when the process was started
    exited,
    stderr: () => stderr,
    opened: () => (existsSync(openedLog) ? readFileSync(openedLog, 'utf8').split('\n').filter(Boolean) : []),
    async query(sql) {
      const { stdout } = await run('sqlite3', ['-json', dbPath, sql])
      return stdout.trim() ? JSON.parse(stdout) : []
    },
    async screenshot(name) {
      mkdirSync(ARTIFACTS, { recursive: true })
      const file = join(ARTIFACTS, `${name}.png`)
      try {
        await run('import', ['-display', xvfb.display, '-window', 'root', file])
      } catch {
        if (app.page) await app.page.screenshot({ path: file }).catch(() => {})
      }
      return file
    },
    // Right-clicks the tray icon and picks the menu item at `index` (0-based) by keyboard.
    async tray(index) {
      const xenv = { ...process.env, DISPLAY: xvfb.display }
      const { stdout } = await waitFor(
        async () => {
          const r = await run('xdotool', ['search', '--classname', '^panel$'], { env: xenv })
          return r.stdout.trim() ? r : null
        },
        { what: 'the tray host' },
      )
      const trayWindow = stdout.trim().split('\n')[0]
      const geometry = (await run('xdotool', ['getwindowgeometry', '--shell', trayWindow], { env: xenv })).stdout
      const g = Object.fromEntries(geometry.trim().split('\n').map((l) => l.split('=')))
      // The program's icon is the only one in the tray: click the middle of the host.
      const x = Number(g.X) + Math.floor(Number(g.WIDTH) / 2)
      const y = Number(g.Y) + Math.floor(Number(g.HEIGHT) / 2)
      await run('xdotool', ['mousemove', String(x), String(y), 'click', '3'], { env: xenv })
      await sleep(500)
      const keys = Array(index + 1).fill('Down')
      await run('xdotool', ['key', '--delay', '80', ...keys, 'Return'], { env: xenv })
    },
    async invoke(name, args) {
      return app.page.evaluate(
        (n, a) =>
          window.__norvikaBridge.invoke(n, a).then(
            (value) => ({ ok: true, value }),
            (error) => ({ ok: false, error }),
          ),
        name,
        args,
      )
    },
    async script(expression, { userGesture = false, wait = false } = {}) {
      if (!cdp) cdp = await app.page.target().createCDPSession()
      const sent = cdp.send('Runtime.evaluate', { expression, userGesture, returnByValue: true, awaitPromise: wait })
      if (!wait) {
        sent.catch(() => {})
        return undefined
      }
      const { result, exceptionDetails } = await sent
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text)
      return result.value
    },
    async processes() {
      const { stdout } = await run('ps', ['-e', '-o', 'pid=,ppid=,args='])
      const rows = stdout
        .split('\n')
        .filter(Boolean)
        .map((line) => {
          const [, pid, ppid, args] = line.match(/^\s*(\d+)\s+(\d+)\s+(.*)$/)
          return { pid: Number(pid), ppid: Number(ppid), args }
        })
      const mine = new Set([proc.pid])
      for (let grown = true; grown; ) {
        grown = false
        for (const r of rows) {
          if (!mine.has(r.pid) && mine.has(r.ppid)) {
            mine.add(r.pid)
            grown = true
          }
        }
      }
      return rows.filter((r) => mine.has(r.pid)).map(({ pid, args }) => ({ pid, args }))
    },
    async pss() {
      let total = 0
      for (const { pid } of await app.processes()) {
        try {
          const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)
          if (m) total += Number(m[1]) * 1024
        } catch {}
      }
      return total
    },
    // The X11 id of the window "main" (found by its title).
    async windowId() {
      const xenv = { ...process.env, DISPLAY: xvfb.display }
      const r = await waitFor(
        async () => {
          const out = await run('xdotool', ['search', '--name', '^Norvika系统$'], { env: xenv })
          return out.stdout.trim() ? out : null
        },
        { what: 'the window "main"' },
      )
      return r.stdout.trim().split('\n')[0]
    },
    // The error box of a start that failed: its title, its text (selected and copied, as a
    // user can) and `close()`, which presses its button. The box has the window's title:
    // `besides` names windows that are not the box (the program's window, still shown
    // for a moment while the program gives up), and the box is looked for afresh on each try.
    async errorBox({ besides = [] } = {}) {
      const xenv = { ...process.env, DISPLAY: xvfb.display }
      const found = async () => {
        const r = await run('xdotool', ['search', '--onlyvisible', '--name', '^Norvika系统$'], { env: xenv })
        return r.stdout.trim().split('\n').find((id) => id && !besides.includes(id)) ?? null
      }
      await waitFor(found, { what: 'the error box' })
      const copied = await waitFor(
        async () => {
          const id = await found()
          if (!id) return null
          // The text runs along the top of the box, right of its icon: a triple click there
          // selects all of it, and Ctrl+C copies it.
          const geometry = (await run('xdotool', ['getwindowgeometry', '--shell', id], { env: xenv })).stdout
          const g = Object.fromEntries(geometry.trim().split('\n').map((l) => l.split('=')))
          const x = Number(g.X) + Math.floor(Number(g.WIDTH) / 2)
          const y = Number(g.Y) + 17
          await run('xdotool', ['mousemove', String(x), String(y), 'click', '--repeat', '3', '--delay', '80', '1'], { env: xenv })
          await run('xdotool', ['key', 'ctrl+c'], { env: xenv })
          const text = (await run('xclip', ['-o', '-selection', 'clipboard'], { env: xenv })).stdout
          return text ? { id, text } : null
        },
        { what: 'the error box text on the clipboard' },
      )
      const { id, text } = copied
      const title = (await run('xdotool', ['getwindowname', id], { env: xenv })).stdout.replace(/\n$/, '')
      return {
        title,
        text,
        close: async () => {
          await run('xdotool', ['windowfocus', '--sync', id], { env: xenv })
          await run('xdotool', ['key', 'Return'], { env: xenv })
        },
      }
    },
    // Asks the window to close, as its close button does.
    async closeWindow() {
      const tool = await xcloseTool()
      await run(tool, [await app.windowId()], { env: { ...process.env, DISPLAY: xvfb.display } })
    },
    async stop() {
      if (app.browser) await app.browser.disconnect().catch(() => {})
      kill(proc)
      await Promise.race([exited, sleep(5000)])
      kill(proc, 'SIGKILL')
      for (const h of helpers.reverse()) kill(h)
      await sleep(100)
      removeScratch(dir)
    },
  }

  try {
    const browser = await waitFor(
      async () => {
        if (ended) return 'ended'
        return await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null })
      },
      { timeout: 30000, interval: 150, what: 'the web view DevTools port' },
    )
    if (browser === 'ended') return app
    app.browser = browser
    const target = await browser.waitForTarget((t) => t.type() === 'page' && t.url().startsWith(ORIGIN), {
      timeout: 30000,
    })
    app.page = await target.page()
    // Ready when the page's script has run: its bridge client is in place.
    await app.page
      .waitForFunction(() => document.readyState === 'complete' && !!window.__norvikaBridge, { timeout: 30000 })
      .catch(() => {})
  } catch (e) {
    if (!ended) {
      await app.stop()
      throw e
    }
  }
  return app
}

// Runs `fn(app)` and always stops the program; keeps a screenshot when `fn` fails.
export async function withApp(opts, fn) {
  const app = await startApp(opts)
  try {
    return await fn(app)
  } catch (e) {
    const name = `failure-${new Date().toISOString().replace(/[:.]/g, '-')}`
    await app.screenshot(name).catch(() => {})
    throw e
  } finally {
    await app.stop()
  }
}

// The path the page shows now (e.g. "/plans").
export async function currentPath(page) {
  return page.evaluate(() => location.pathname)
}

export { waitFor, sleep }
