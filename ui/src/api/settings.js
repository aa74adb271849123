// The settings commands and the start-with-the-system shortcut.
import { invoke } from '../bridge.js'

/**
 * A stored setting's key: "auto_start" or "auto_remind"; values are the texts "true"
 * and "false".
 * @typedef {string} SettingKey
 */

/** @param {SettingKey} key @returns {Promise<string>} */
export const getSetting = (key) => invoke('get_setting', { key })

/** @param {SettingKey} key @param {string} value @returns {Promise<null>} */
export const setSetting = (key, value) => invoke('set_setting', { key, value })

/** @returns {Promise<null>} */
export const enableAutostart = () => invoke('enable_autostart')

/** @returns {Promise<null>} */
export const disableAutostart = () => invoke('disable_autostart')

/** @returns {Promise<boolean>} */
export const isAutostartEnabled = () => invoke('is_autostart_enabled')
