// The working views on large stores, measured on the real program:
//   1. opening: from the click on a header button (the route change) until the view's
//      tables show their rows, for the plan view's first page, the sampling view and the
//      report view, on stores of 1,000, 10,000 and 100,000 plans; and where the time goes
//      in the page: each list command through the bridge (transfer and decoding), the
//      report view's join of its records with the tasks, and the rest (rendering);
//   2. memory after opening each view on the largest store: the program's proportional
//      set size (PSS, summed over its processes) and the page's script heap (after a
//      collection);
//   3. scrolling: the sampling view's pending table of 20,000 due tasks (and of 1,000),
//      from its first row to its last a screen at a time (one turn of the wheel by the
//      table's height), each screen timed until its last row is drawn.
//
// Run from tests/e2e with the program built:
//   cd tests/e2e && NORVIKA_EXE=../../build/src/app/norvika node ../../bench/page/views.mjs
// Options: --plans=1000,10000,100000 (stores to build), --rounds=3 (visits per view),
// --scroll=20000,1000 (pending tables to scroll; an empty list leaves either part out).
// The program adds its own indexes (sampling_records(plan_id) among them) at its first
// start on a store, before the page is shown.
//
// Each store: every plan is long-term over 36 months (8 tasks each: months 3 to 48), its
// start date spread over the last four years; months 3 and 6 are reported, 9 and 12
// sampled, the other four pending (so half the tasks are sampled, a quarter reported,
// and the later months of older plans are due and wait for sampling). Every plan is
// active. The store is written with the sqlite3 command-line tool before the start.

import { execFileSync } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startApp } from '../../tests/e2e/harness.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const args = Object.fromEntries(
  process.argv.slice(2).map((a) => {
    const [k, v] = a.replace(/^--/, '').split('=')
    return [k, v ?? 'true']
  }),
)
const STORES = (args.plans ?? '1000,10000,100000').split(',').filter(Boolean).map(Number)
const ROUNDS = Number(args.rounds ?? 3)
const SCROLLS = (args.scroll ?? '20000,1000').split(',').filter(Boolean).map(Number)
// From 10,000 to 100,000 plans (ten times the data) a view may take at most 12 times as long.
const LIMIT_RATIO = 12
// The last screen of a long table no later than 1.5 times the first; the whole scroll at
// most twice that of a short table, screen for screen.
const LIMIT_LAST_SCREEN = 1.5
const LIMIT_SCROLL = 2

export const SCHEMA = `
CREATE TABLE IF NOT EXISTS plans (id INTEGER PRIMARY KEY AUTOINCREMENT, sample_name TEXT NOT NULL, sample_type TEXT NOT NULL, exam_type TEXT NOT NULL, exam_condition TEXT NOT NULL DEFAULT '', valid_months INTEGER NOT NULL, batch_no TEXT NOT NULL, standard_code TEXT NOT NULL, start_date TEXT NOT NULL, storage_device TEXT NOT NULL, storage_location TEXT NOT NULL, quantity INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'active', created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));
CREATE TABLE IF NOT EXISTS tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, plan_id INTEGER NOT NULL, month_num INTEGER NOT NULL, sample_name TEXT NOT NULL, batch_no TEXT NOT NULL, exam_type TEXT NOT NULL, standard_code TEXT NOT NULL, start_date TEXT NOT NULL, check_date TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', FOREIGN KEY (plan_id) REFERENCES plans(id));
CREATE TABLE IF NOT EXISTS sampling_records (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL, plan_id INTEGER NOT NULL, sample_name TEXT NOT NULL, batch_no TEXT NOT NULL, month_num INTEGER NOT NULL, quantity INTEGER NOT NULL, remark TEXT DEFAULT '', created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), FOREIGN KEY (task_id) REFERENCES tasks(id), FOREIGN KEY (plan_id) REFERENCES plans(id));
CREATE TABLE IF NOT EXISTS report_records (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL, plan_id INTEGER NOT NULL, report_date TEXT NOT NULL, result TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), FOREIGN KEY (task_id) REFERENCES tasks(id), FOREIGN KEY (plan_id) REFERENCES plans(id));
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT OR IGNORE INTO settings (key, value) VALUES ('auto_start', 'true');
INSERT OR IGNORE INTO settings (key, value) VALUES ('auto_remind', 'false');
`

export function storeSql(plans) {
  return `${SCHEMA}
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${plans})
INSERT INTO plans (id, sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no, standard_code,
                   start_date, storage_device, storage_location, quantity)
SELECT i, '样品' || i, CASE i % 2 WHEN 0 THEN '物料' ELSE '产品' END, '长期', '25℃±2℃/60%RH±5%RH', 36,
       'B' || printf('%06d', i), 'STD-' || (i % 97), date('now', 'localtime', '-' || (i * 37 % 1460) || ' days'),
       '稳定性试验箱' || (i % 8 + 1), 'A-' || printf('%02d', i % 40), 20
FROM n;
CREATE TEMP TABLE months (k INTEGER, m INTEGER);
INSERT INTO months VALUES (1, 3), (2, 6), (3, 9), (4, 12), (5, 18), (6, 24), (7, 36), (8, 48);
INSERT INTO tasks (id, plan_id, month_num, sample_name, batch_no, exam_type, standard_code, start_date, check_date, status)
SELECT (p.id - 1) * 8 + mo.k, p.id, mo.m, p.sample_name, p.batch_no, p.exam_type, p.standard_code, p.start_date,
       date(p.start_date, '+' || mo.m || ' months'),
       CASE WHEN mo.k <= 2 THEN 'reported' WHEN mo.k <= 4 THEN 'sampled' ELSE 'pending' END
FROM plans p CROSS JOIN months mo ORDER BY p.id, mo.k;
INSERT INTO sampling_records (task_id, plan_id, sample_name, batch_no, month_num, quantity, remark, created_at)
SELECT id, plan_id, sample_name, batch_no, month_num, 2, '常规取样', check_date || ' 09:30:00'
FROM tasks WHERE status IN ('sampled', 'reported') ORDER BY id;
INSERT INTO report_records (task_id, plan_id, report_date, result, created_at)
SELECT id, plan_id, date(check_date, '+14 days'), CASE WHEN id % 23 = 0 THEN '不合格' ELSE '合格' END,
       date(check_date, '+14 days') || ' 16:00:00'
FROM tasks WHERE status = 'reported' ORDER BY id;
COMMIT;
`
}

export function buildStore(dbPath, plans) {
  execFileSync('sqlite3', [dbPath], { input: storeSql(plans) })
}

// The views, each with the header button that opens it, what "shows" means (every table
// of the view has its rows in the document; the root class tells the new view from the
// one being left) and the list commands it calls when it opens.
const VIEWS = [
  { name: 'plans (first page)', button: '计划', tables: ['.planlist .plan-table'], commands: ['get_plans'] },
  {
    name: 'sampling',
    button: '取样',
    tables: ['.samplelist .pending-table', '.samplelist .records-table'],
    commands: ['get_pending_sampling_tasks', 'get_sampling_records'],
  },
  {
    name: 'reports',
    button: '报告',
    tables: ['.reportlist .waiting-table', '.reportlist .records-table'],
    commands: ['get_tasks_for_report', 'get_report_records', 'get_all_tasks'],
  },
]

// A table's body rows: an el-table's, or a virtual table's (those drawn).
const ROWS = '.el-table__body tbody tr, .el-table-v2__body .el-table-v2__row'

// In the page: click the header button, then wait (frame by frame) until every table of
// the view has rows, and one frame more for them to be painted.
async function openView(page, view) {
  return page.evaluate(
    async (button, tables, rows) => {
      const btn = [...document.querySelectorAll('.header-right button')].find((b) => b.textContent.trim() === button)
      if (!btn) throw new Error(`no header button ${button}`)
      const shown = () => tables.every((sel) => rows.split(', ').some((r) => document.querySelector(`${sel} ${r}`)))
      const t0 = performance.now()
      btn.click()
      await new Promise((resolve, reject) => {
        const give = setTimeout(() => reject(new Error(`${button}: tables not shown after 300 s`)), 300000)
        const tick = () => {
          if (shown()) {
            clearTimeout(give)
            resolve()
          } else requestAnimationFrame(tick)
        }
        tick()
      })
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
      return performance.now() - t0
    },
    view.button,
    view.tables,
    ROWS,
  )
}

async function rowsShown(page, view) {
  return page.evaluate(
    (tables, rows) => tables.map((sel) => rows.split(', ').reduce((n, r) => n + document.querySelectorAll(`${sel} ${r}`).length, 0)),
    view.tables,
    ROWS,
  )
}

// Each command of a view through the page's bridge (the round trip: the native answer,
// its transfer and its decoding into objects), and for the report view the join of its
// records with the tasks, run in the page with the view's own code.
const JOIN_SOURCE = readFileSync(join(here, '../../ui/src/views/report/reportRows.js'), 'utf8').replace(/^export /gm, '')

async function phases(page, view) {
  return page.evaluate(
    async (commands, joinSource) => {
      const out = {}
      const answers = {}
      for (const name of commands) {
        const t0 = performance.now()
        answers[name] = await window.__norvikaBridge.invoke(name)
        out[name] = performance.now() - t0
      }
      if (answers.get_all_tasks) {
        const joinReports = new Function(`${joinSource}; return joinReports`)()
        const t0 = performance.now()
        joinReports(answers.get_report_records, answers.get_all_tasks)
        out.join = performance.now() - t0
      }
      return out
    },
    view.commands,
    JOIN_SOURCE,
  )
}

// The process and every process below it (the web view's own).
export function processTree(rootPid) {
  const children = new Map()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      if (!children.has(ppid)) children.set(ppid, [])
      children.get(ppid).push(Number(entry))
    } catch {}
  }
  const out = []
  const stack = [rootPid]
  while (stack.length) {
    const pid = stack.pop()
    out.push(pid)
    stack.push(...(children.get(pid) ?? []))
  }
  return out
}

// Proportional set size, summed over the program's processes.
function pssKiB(rootPid) {
  let total = 0
  for (const pid of processTree(rootPid)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))
      if (m) total += Number(m[1])
    } catch {}
  }
  return total
}

async function heapMiB(page) {
  const cdp = await page.createCDPSession()
  try {
    await cdp.send('HeapProfiler.collectGarbage')
    const { usedSize } = await cdp.send('Runtime.getHeapUsage')
    return usedSize / 2 ** 20
  } finally {
    await cdp.detach().catch(() => {})
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}

async function measureStore(plans, { memory }) {
  const app = await startApp({ setupDb: (dbPath) => buildStore(dbPath, plans) })
  try {
    const { page } = app
    await page.waitForSelector('.planlist .plan-table .el-table__body tbody tr', { timeout: 300000 })
    const counts = {
      tasks: (await app.query('SELECT COUNT(*) AS n FROM tasks'))[0].n,
      sampling: (await app.query('SELECT COUNT(*) AS n FROM sampling_records'))[0].n,
      reports: (await app.query('SELECT COUNT(*) AS n FROM report_records'))[0].n,
    }
    const times = Object.fromEntries(VIEWS.map((v) => [v.name, []]))
    const rows = {}
    const parts = {}
    const mem = {}
    // Start from the plan view: sampling, reports, plans, in turn, ROUNDS times.
    const order = [VIEWS[1], VIEWS[2], VIEWS[0]]
    for (let r = 0; r < ROUNDS; r++) {
      for (const view of order) {
        times[view.name].push(await openView(page, view))
        rows[view.name] = await rowsShown(page, view)
        if (r === ROUNDS - 1 && memory) mem[view.name] = { pss: pssKiB(app.proc.pid) / 1024, heap: await heapMiB(page) }
      }
    }
    for (const view of order) parts[view.name] = await phases(page, view)
    return { plans, counts, times, rows, parts, mem }
  } finally {
    await app.stop()
  }
}

// A store of `due` pending tasks, all due, each on its own plan.
function scrollStoreSql(due) {
  return `${SCHEMA}
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${due})
INSERT INTO plans (id, sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no, standard_code,
                   start_date, storage_device, storage_location, quantity)
SELECT i, '样品' || i, '物料', '长期', '', 36, 'B' || printf('%06d', i), 'STD', '2020-01-01', '箱' || (i % 8), 'A-' || (i % 40), 20 FROM n;
INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, exam_type, standard_code, start_date, check_date)
SELECT id, 3, sample_name, batch_no, exam_type, standard_code, start_date, date('2020-01-01', '+' || (id % 1800) || ' days')
FROM plans ORDER BY id;
COMMIT;
`
}

// In the page: one turn of the wheel a screen at a time over the pending table (a wheel
// event of the table's height on its scrolling window), each timed until the frame after
// the table moved has been drawn; until the last row is shown. The loop runs in the page
// so that no round trip to this script is counted.
async function measureScroll(due) {
  const app = await startApp({ setupDb: (dbPath) => execFileSync('sqlite3', [dbPath], { input: scrollStoreSql(due) }) })
  try {
    const { page } = app
    await page.waitForSelector('.planlist')
    await page.evaluate(() => [...document.querySelectorAll('.header-right button')].find((b) => b.textContent.trim() === '取样').click())
    await page.waitForSelector('.samplelist .pending-table .el-table-v2__row', { timeout: 300000 })
    await page.$eval('.samplelist .pending-table', (el) => el.scrollIntoView({ block: 'start' }))
    // A stretch of screens per call, so that no call outlasts the DevTools timeout.
    const stretch = () =>
      page.evaluate(async () => {
        const win = document.querySelector('.samplelist .pending-table .el-table-v2__body > div')
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()))
        const screens = []
        for (let i = 0; i < 200; i++) {
          const before = win.scrollTop
          const s0 = performance.now()
          win.dispatchEvent(new WheelEvent('wheel', { deltaY: win.clientHeight, bubbles: true, cancelable: true }))
          let moved = false
          for (let f = 0; f < 30 && !moved; f++) {
            await frame()
            moved = win.scrollTop !== before
          }
          if (!moved) return { screens, end: true }
          await frame()
          screens.push(performance.now() - s0)
        }
        return { screens, end: false }
      })
    const screens = []
    const t0 = Date.now()
    for (;;) {
      const part = await stretch()
      screens.push(...part.screens)
      if (part.end) break
    }
    const total = Date.now() - t0
    const rows = await page.$$eval('.samplelist .pending-table .el-table-v2__row', (rs) => rs.length)
    return { due, screens, total, rows }
  } finally {
    await app.stop()
  }
}

const fmt = (ms) => `${ms.toFixed(0).padStart(6)} ms`

async function main() {
  const results = []
  const biggest = Math.max(...STORES)
  for (const plans of STORES) {
    process.stdout.write(`store of ${plans} plans ...\n`)
    const res = await measureStore(plans, { memory: plans === biggest })
    results.push(res)
    const { counts } = res
    console.log(`  ${counts.tasks} tasks, ${counts.sampling} sampling records, ${counts.reports} report records`)
    for (const v of VIEWS) {
      const t = res.times[v.name]
      console.log(
        `  ${v.name.padEnd(20)} median ${fmt(median(t))}  min ${fmt(Math.min(...t))}  max ${fmt(Math.max(...t))}` +
          `  rows shown ${res.rows[v.name].join(' + ')}`,
      )
      const p = res.parts[v.name]
      console.log(`  ${''.padEnd(20)} ${Object.entries(p).map(([k, x]) => `${k} ${x.toFixed(0)} ms`).join(', ')}`)
      const m = res.mem[v.name]
      if (m) console.log(`  ${''.padEnd(20)} after opening: PSS ${m.pss.toFixed(0)} MiB, script heap ${m.heap.toFixed(0)} MiB`)
    }
  }
  let ok = true
  const at = (n) => results.find((r) => r.plans === n)
  if (at(10000) && at(100000)) {
    console.log(`\ntarget: from 10,000 to 100,000 plans at most ${LIMIT_RATIO}x`)
    for (const v of VIEWS) {
      const ratio = median(at(100000).times[v.name]) / median(at(10000).times[v.name])
      const pass = ratio <= LIMIT_RATIO
      ok &&= pass
      console.log(`  ${v.name.padEnd(20)} ${ratio.toFixed(2)}x  ${pass ? 'met' : 'NOT MET'}`)
    }
  }

  const scrolls = []
  for (const due of SCROLLS) {
    process.stdout.write(`pending table of ${due} due tasks, a screen at a time ...\n`)
    const s = await measureScroll(due)
    scrolls.push(s)
    const n = s.screens.length
    const first = median(s.screens.slice(0, Math.min(5, n)))
    const last = median(s.screens.slice(Math.max(0, n - 5)))
    s.first = first
    s.last = last
    console.log(
      `  ${n} screens in ${fmt(s.total)}; first screens ${fmt(first)}, last screens ${fmt(last)} (median of 5); ` +
        `${s.rows} rows in the document at the end`,
    )
  }
  if (scrolls.length === 2) {
    const [big, small] = [...scrolls].sort((a, b) => b.due - a.due)
    const lastRatio = big.last / big.first
    // Twenty times the rows take twenty times the screens: the whole scroll is compared
    // screen for screen (its mean time a screen).
    const totalRatio = big.total / big.screens.length / (small.total / small.screens.length)
    const pass = lastRatio <= LIMIT_LAST_SCREEN && totalRatio <= LIMIT_SCROLL
    ok &&= pass
    console.log(
      `\ntargets: last screen at most ${LIMIT_LAST_SCREEN}x the first (${lastRatio.toFixed(2)}x), ` +
        `whole scroll, screen for screen, at most ${LIMIT_SCROLL}x the short table's (${totalRatio.toFixed(2)}x): ${pass ? 'met' : 'NOT MET'}`,
    )
  }
  process.exitCode = ok ? 0 : 1
}

if (import.meta.url === `file://${process.argv[1]}`) {
  main().catch((err) => {
    console.error(err)
    process.exit(2)
  })
}
