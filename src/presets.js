// The output presets by the preset selector's values, and the ranges of the numeric
// options.
export const PRESETS = {
  web: { format: 'webp', quality: 80, resize: 'fit-within', width: 1920, height: 1920, png: 'medium', strip: true },
  email: { format: 'jpg', quality: 75, resize: 'fit-within', width: 1600, height: 1600, png: 'medium', strip: true },
  archive: { format: 'keep', quality: 95, resize: 'none', width: 1920, height: 1080, png: 'max', strip: false },
};

export const RANGES = {
  quality: { min: 1, max: 100 },
  dimension: { min: 1, max: 16384 },
};
