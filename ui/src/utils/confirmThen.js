import { ElMessage, ElMessageBox } from 'element-plus'
import { errorText } from './errorText.js'

/**
 * Confirm, then act: asks in a box with "确定" and "取消", and once confirmed runs `send`
 * (the command), shows `done` and calls `reload`. A dismissed box ends it silently with
 * nothing sent. A failure of the command or of the reload shows its text after
 * `failPrefix`; with `quietCancel` a failure whose text is exactly "cancel" is taken for a
 * dismissal and shows nothing.
 *
 * @param {{ message: string, title: string, type?: string, send: () => Promise<unknown>,
 *   done: string, reload: () => Promise<unknown>, failPrefix?: string, quietCancel?: boolean }} step
 */
export async function confirmThen({ message, title, type = 'warning', send, done, reload, failPrefix = '', quietCancel = false }) {
  try {
    await ElMessageBox.confirm(message, title, {
      confirmButtonText: '确定',
      cancelButtonText: '取消',
      type,
    })
  } catch {
    return
  }
  try {
    await send()
    ElMessage.success(done)
    await reload()
  } catch (err) {
    if (!(quietCancel && err === 'cancel')) ElMessage.error(failPrefix + errorText(err))
  }
}
