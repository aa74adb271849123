import { reactive } from 'vue'
import { openUrl } from '../bridge.js'

// The version of this build: the program's, put in by the page's build (vite.config.js).
export const CURRENT_VERSION = __NORVIKA_VERSION__
// The maker's update server. The installer's address is fixed: it names this build's
// version, not the manifest's.
export const UPDATE_HOST = 'https://updates.velmora.example.com'
export const MANIFEST_URL = `${UPDATE_HOST}/uploads/qlx-version.json`
export const INSTALLER_URL = `${UPDATE_HOST}/uploads/QLX_${CURRENT_VERSION}_x64-setup.exe`

// One part of a version: digits (blanks around them and leading zeros ignored), or 0
// when it is empty or not a plain number ("0-beta", "v1").
function versionPart(text) {
  const t = (text ?? '').trim()
  if (!/^\d+$/.test(t)) return '0'
  return t.replace(/^0+(?=\d)/, '')
}

function comparePart(a, b) {
  if (a.length !== b.length) return a.length - b.length
  return a < b ? -1 : a > b ? 1 : 0
}

// Whether version `a` is newer than version `b`, part by part; missing parts count as 0.
export function isNewer(a, b) {
  const pa = String(a).split('.')
  const pb = String(b).split('.')
  const n = Math.max(pa.length, pb.length)
  for (let i = 0; i < n; i++) {
    const c = comparePart(versionPart(pa[i]), versionPart(pb[i]))
    if (c > 0) return true
    if (c < 0) return false
  }
  return false
}

function reasonOf(e) {
  if (e instanceof Error) return e.message || String(e)
  return String(e)
}

// The update check's state and actions, held by the root component.
export function useUpdateCheck() {
  const state = reactive({
    visible: false,
    checking: false,
    ready: false,
    hasUpdate: false,
    failed: false,
    failReason: '',
    latestVersion: '',
    description: '',
  })

  async function check() {
    state.checking = true
    state.ready = false
    state.hasUpdate = false
    state.failed = false
    state.failReason = ''
    state.visible = true
    try {
      // The status is not examined: any answer whose body is a manifest counts.
      const res = await fetch(MANIFEST_URL)
      const manifest = await res.json()
      if (manifest === null || typeof manifest !== 'object' || typeof manifest.version !== 'string') {
        throw new Error('更新清单中没有版本号')
      }
      state.latestVersion = manifest.version
      state.description =
        typeof manifest.description === 'string' && manifest.description !== '' ? manifest.description : ''
      state.hasUpdate = isNewer(manifest.version, CURRENT_VERSION)
    } catch (e) {
      console.error('Check update failed:', e)
      state.hasUpdate = false
      state.failed = true
      state.failReason = reasonOf(e)
    } finally {
      state.checking = false
      state.ready = true
    }
  }

  async function download() {
    try {
      await openUrl(INSTALLER_URL)
    } catch (e) {
      console.error('Open download URL failed:', e)
    }
  }

  return { state, check, download }
}
