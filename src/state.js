// The page's state: the listed entries in the order they were added, and the run in
// progress. Every module reads and changes this one object.
//
// Each entry is the record add_paths returned, extended with `status`, `outputSize` and
// `savingsPercent` (null until its file is done), and from its file's result
// `outputPath`, `error` and `warnings`.
export const page = {
  files: [],
  entriesById: new Map(),
  isProcessing: false,
  completedCount: 0,
  totalCount: 0,
};
