// The report commands: a task's test result.
import { invoke } from '../bridge.js'

/**
 * A report record as the store keeps it.
 * @typedef {object} ReportRecord
 * @property {number} id
 * @property {number} task_id
 * @property {number} plan_id
 * @property {string} report_date        "YYYY-MM-DD"
 * @property {string} result             "合格" or "不合格"
 * @property {string} created_at         "YYYY-MM-DD HH:MM:SS", local time
 */

/**
 * A new report, its four fields in this order.
 * @typedef {object} ReportInput
 * @property {number} task_id
 * @property {number} plan_id
 * @property {string} report_date
 * @property {string} result
 */

/**
 * A changed report.
 * @typedef {object} ReportUpdate
 * @property {number} id
 * @property {number} task_id
 * @property {string} report_date
 * @property {string} result
 */

/** @param {ReportInput} input @returns {Promise<ReportRecord>} */
export const createReport = (input) => invoke('create_report', { input })

/** @param {ReportUpdate} input @returns {Promise<ReportRecord>} */
export const updateReport = (input) => invoke('update_report', { input })

/** @param {number} id @param {number} taskId @returns {Promise<null>} */
export const deleteReport = (id, taskId) => invoke('delete_report', { id, taskId })

/** @returns {Promise<ReportRecord[]>} */
export const getReportRecords = () => invoke('get_report_records')
