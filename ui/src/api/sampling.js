// The sampling commands: what was drawn for a task.
import { invoke } from '../bridge.js'

/**
 * A sampling record as the store keeps it.
 * @typedef {object} SamplingRecord
 * @property {number} id
 * @property {number} task_id
 * @property {number} plan_id
 * @property {string} sample_name
 * @property {string} batch_no
 * @property {string} exam_type
 * @property {number} month_num
 * @property {number} quantity
 * @property {string} remark
 * @property {string} created_at         "YYYY-MM-DD HH:MM:SS", local time
 */

/**
 * A new sampling of a task, its seven fields in this order.
 * @typedef {object} SamplingInput
 * @property {number} task_id
 * @property {number} plan_id
 * @property {string} sample_name
 * @property {string} batch_no
 * @property {number} month_num
 * @property {number | null} quantity    null when the field was cleared (the command refuses it)
 * @property {string} remark
 */

/**
 * A changed sampling record.
 * @typedef {object} SamplingUpdate
 * @property {number} id
 * @property {number} task_id
 * @property {number | null} quantity
 * @property {string} remark
 */

/** @param {SamplingInput} input @returns {Promise<SamplingRecord>} */
export const createSampling = (input) => invoke('create_sampling', { input })

/** @param {SamplingUpdate} input @returns {Promise<SamplingRecord>} */
export const updateSampling = (input) => invoke('update_sampling', { input })

/** @param {number} id @param {number} taskId @returns {Promise<null>} */
export const deleteSampling = (id, taskId) => invoke('delete_sampling', { id, taskId })

/** @returns {Promise<SamplingRecord[]>} */
export const getSamplingRecords = () => invoke('get_sampling_records')

/** How many samplings a plan has. @param {number} planId @returns {Promise<number>} */
export const getSamplingCountByPlan = (planId) => invoke('get_sampling_count_by_plan', { planId })

/** The quantity sampled for a task. @param {number} taskId @returns {Promise<number>} */
export const getSamplingTotalByTask = (taskId) => invoke('get_sampling_total_by_task', { taskId })
