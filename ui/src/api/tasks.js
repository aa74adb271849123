// The task commands: a plan's scheduled test points, one per month of its schedule.
import { invoke } from '../bridge.js'

/**
 * A task as the store keeps it.
 * @typedef {object} Task
 * @property {number} id
 * @property {number} plan_id
 * @property {number} month_num
 * @property {string} sample_name
 * @property {string} batch_no
 * @property {string} exam_type
 * @property {string} standard_code
 * @property {string} start_date         "YYYY-MM-DD"
 * @property {string} check_date         "YYYY-MM-DD"
 * @property {string} status             "pending", "sampled" or "reported"
 */

/**
 * A task whose check date has come, as the reminder lists it.
 * @typedef {object} DueTask
 * @property {number} id
 * @property {number} plan_id
 * @property {string} sample_name
 * @property {string} batch_no
 * @property {number} month_num
 * @property {string} check_date
 */

/**
 * A due task waiting to be sampled, with its plan's storage and quantities.
 * @typedef {object} PendingSamplingTask
 * @property {number} id
 * @property {number} plan_id
 * @property {number} month_num
 * @property {string} sample_name
 * @property {string} batch_no
 * @property {string} exam_type
 * @property {string} standard_code
 * @property {string} start_date
 * @property {string} check_date
 * @property {string} storage_device
 * @property {string} storage_location
 * @property {number} plan_quantity
 * @property {number} remaining_quantity  the plan's quantity less what was sampled (may be negative)
 */

/** @param {number} planId @returns {Promise<Task[]>} */
export const getTasksByPlan = (planId) => invoke('get_tasks_by_plan', { planId })

/** @returns {Promise<Task[]>} */
export const getAllTasks = () => invoke('get_all_tasks')

/** @returns {Promise<DueTask[]>} */
export const getDueTasks = () => invoke('get_due_tasks')

/** @returns {Promise<PendingSamplingTask[]>} */
export const getPendingSamplingTasks = () => invoke('get_pending_sampling_tasks')

/** Sampled tasks waiting for their report. @returns {Promise<Task[]>} */
export const getTasksForReport = () => invoke('get_tasks_for_report')
