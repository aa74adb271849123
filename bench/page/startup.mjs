// Start-up and the bridge's cost, measured on the real program:
//   1. start-up: from the moment the process is started until the page's "/plans" route
//      shows the plan view (median of several starts on an empty folder), and the
//      program's resident memory then (the sum over its processes);
//   2. get_setting through the bridge from the page, 1,000 calls one after another,
//      beside the same command through dispatch_command alone (native timer), the two
//      taking turns 100 calls at a time;
//   3. get_all_tasks on a store of 10,000 plans, the same way, one call at a time, each
//      after 200 ms of quiet.
// In 2 and 3 the native timer runs on the same processor as the program's main thread.
//
// Run from tests/e2e with the program built (scripts/bench.sh does this):
//   cd tests/e2e && NORVIKA_EXE=../../build/src/app/norvika node ../../bench/page/startup.mjs
// The native timer is found beside the build (bench/page/dispatch_timer) or in
// NORVIKA_DISPATCH_TIMER. Options: --starts=5 --calls=1000 --big-calls=20 --plans=10000;
// --startup-only measures the starts alone (no bridge calls, no native timer needed).
import { spawn, spawnSync } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { startApp, waitFor } from '../../tests/e2e/harness.mjs'
import { buildStore, processTree } from './views.mjs'

const args = Object.fromEntries(
  process.argv.slice(2).map((a) => {
    const [k, v] = a.replace(/^--/, '').split('=')
    return [k, v ?? 'true']
  }),
)
const STARTS = Number(args.starts ?? 5)
const CALLS = Number(args.calls ?? 1000)
const BIG_CALLS = Number(args['big-calls'] ?? 20)
const PLANS = Number(args.plans ?? 10000)
const STARTUP_ONLY = args['startup-only'] === 'true'

const exe = resolve(process.env.NORVIKA_EXE ?? '../../build/src/app/norvika')
const timer = resolve(
  process.env.NORVIKA_DISPATCH_TIMER ??
    [join(dirname(exe), '../../bench/page/dispatch_timer'), join(dirname(exe), '../../../build-bench/bench/page/dispatch_timer')].find(existsSync) ??
    'dispatch_timer',
)

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}
const ms = (x, digits = 1) => `${x.toFixed(digits)} ms`

// Resident memory summed over the program's processes (the web view's helpers included).
function residentKiB(rootPid) {
  let total = 0
  let count = 0
  for (const pid of processTree(rootPid)) {
    try {
      const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
      if (m) {
        total += Number(m[1])
        count++
      }
    } catch {}
  }
  return { kib: total, processes: count }
}

async function planViewShown(page) {
  return page.evaluate(() => location.pathname === '/plans' && !!document.querySelector('.app-main .planlist'))
}

async function measureStart() {
  const app = await startApp({ exe })
  try {
    // Polled from outside as often as the connection allows: an upper bound.
    await waitFor(() => planViewShown(app.page), { interval: 5, timeout: 30000, what: 'the plan view' })
    const polled = Date.now() - app.startedAt
    // The page's own timeline: its first paint with content, on the same clock. The view
    // can be in the document a moment before it is painted: wait for the paint.
    const painted = await waitFor(
      () =>
        app.page.evaluate(() => {
          const fcp = performance.getEntriesByName('first-contentful-paint')[0]
          return fcp ? performance.timeOrigin + fcp.startTime : null
        }),
      { interval: 5, timeout: 5000, what: 'the first paint' },
    ).catch(() => null)
    await new Promise((r) => setTimeout(r, 2000))
    const memory = residentKiB(app.proc.pid)
    return { polled, painted: painted === null ? null : Math.round(painted - app.startedAt), memory }
  } finally {
    await app.stop()
  }
}

// `pause`: milliseconds between calls, so that each large answer meets a page that has
// settled (a user asks for such a list once per visit of a view, not in a tight loop).
async function pageTimes(page, name, callArgs, calls, pause = 0, warmups = 0) {
  return page.evaluate(
    async (n, a, count, wait, warm) => {
      const { invoke } = window.__norvikaBridge
      for (let i = 0; i < warm; i++) await invoke(n, a)
      const times = []
      for (let i = 0; i < count; i++) {
        if (wait) await new Promise((r) => setTimeout(r, wait))
        const t0 = performance.now()
        await invoke(n, a)
        times.push(performance.now() - t0)
      }
      return times
    },
    name,
    callArgs,
    calls,
    pause,
    warmups,
  )
}

// The native timer, kept open on the same store: asked for n calls, it answers their times.
function nativeTimer(dir, name, callArgs, cpu) {
  const command = [timer, dir, name, JSON.stringify(callArgs), 'serve']
  if (cpu !== null) command.unshift('taskset', '-c', String(cpu))
  const child = spawn(command[0], command.slice(1), { stdio: ['pipe', 'pipe', 'pipe'] })
  let stderr = ''
  let buffered = ''
  const waiting = []
  child.stderr.on('data', (chunk) => {
    stderr += chunk
  })
  child.stdout.on('data', (chunk) => {
    buffered += chunk
    for (let nl = buffered.indexOf('\n'); nl >= 0; nl = buffered.indexOf('\n')) {
      const line = buffered.slice(0, nl)
      buffered = buffered.slice(nl + 1)
      waiting.shift()?.resolve(line)
    }
  })
  child.on('exit', (code) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`dispatch_timer failed: ${stderr || code}`))
  })
  const next = () => new Promise((resolve, reject) => waiting.push({ resolve, reject }))
  const size = next() // its first line: the answer's size
  return {
    bytes: () => size.then(Number),
    async times(n) {
      const line = next()
      child.stdin.write(`${n}\n`)
      return JSON.parse(await line)
    },
    close: () => child.stdin.end(),
  }
}

// The processor the program's main thread (where its commands run) is on, now bound to it,
// so that the native timer can run its calls on the same one: on a machine whose
// processors are not equally fast at every moment (virtual ones sharing cores), the two
// sides then meet the same processor. Null where the binding is not possible.
function pinMainThread(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    const cpu = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[36])
    const r = spawnSync('taskset', ['-p', '-c', String(cpu), String(pid)], { encoding: 'utf8' })
    return r.status === 0 ? cpu : null
  } catch {
    return null
  }
}

// The two sides take turns, a few calls each (one call each for a large answer), so that
// both meet the same moods of the machine: its speed drifts by half from one second to the
// next. Each figure is the median of all its calls. Before each turn both sides are left
// idle for `pause` ms.
async function compare(label, setupDb, name, callArgs, calls, pause = 0, perTurn = 1) {
  const app = await startApp({ exe, setupDb })
  const native = nativeTimer(app.dir, name, callArgs, pinMainThread(app.proc.pid))
  try {
    await waitFor(() => planViewShown(app.page), { what: 'the plan view' })
    const nativeMs = []
    const bridgeMs = []
    await pageTimes(app.page, name, callArgs, 0, 0, Math.min(20, calls))
    const bytes = await native.bytes()
    for (let done = 0; done < calls; done += perTurn) {
      const n = Math.min(perTurn, calls - done)
      if (pause) await new Promise((resolve) => setTimeout(resolve, pause))
      nativeMs.push(...(await native.times(n)))
      bridgeMs.push(...(await pageTimes(app.page, name, callArgs, n, pause)))
    }
    // For reference: the dispatcher called back to back, with no quiet before each call.
    const warm = median(await native.times(calls))
    return { label, bridge: median(bridgeMs), native: median(nativeMs), warm, bytes }
  } finally {
    native.close()
    await app.stop()
  }
}

async function main() {
  if (!STARTUP_ONLY && !existsSync(timer)) throw new Error(`the native timer is missing: ${timer}`)
  console.log(`program: ${exe}`)

  const starts = []
  for (let i = 0; i < STARTS; i++) starts.push(await measureStart())
  const memory = starts[starts.length - 1].memory
  const painted = starts.map((s) => s.painted).filter((x) => x !== null)
  if (painted.length) {
    console.log(
      `start-up to the first paint of the plan view: median ${ms(median(painted), 0)} of ${painted.length} (${painted.join(', ')} ms)`,
    )
  }
  console.log(
    `start-up to the plan view seen from outside (upper bound): median ${ms(median(starts.map((s) => s.polled)), 0)} ` +
      `(${starts.map((s) => s.polled).join(', ')} ms)`,
  )
  console.log(
    `resident memory after start-up: ${(memory.kib / 1024).toFixed(0)} MiB over ${memory.processes} processes`,
  )

  if (STARTUP_ONLY) return

  const small = await compare('get_setting', null, 'get_setting', { key: 'auto_remind' }, CALLS, 0, 100)
  console.log(
    `get_setting, median of ${CALLS}: bridge ${ms(small.bridge, 3)}, dispatcher ${ms(small.native, 3)}, ` +
      `bridge adds ${ms(small.bridge - small.native, 3)}`,
  )

  const big = await compare(
    'get_all_tasks',
    (db) => buildStore(db, PLANS),
    'get_all_tasks',
    {},
    BIG_CALLS,
    200,
  )
  console.log(
    `get_all_tasks at ${PLANS} plans (${(big.bytes / 1e6).toFixed(1)} MB of JSON), median of ${BIG_CALLS}: ` +
      `bridge ${ms(big.bridge)}, dispatcher ${ms(big.native)}, ratio ${(big.bridge / big.native).toFixed(2)}; ` +
      `dispatcher back to back ${ms(big.warm)}, ratio ${(big.bridge / big.warm).toFixed(2)}`,
  )
}

main().catch((err) => {
  console.error(err)
  process.exitCode = 1
})
