// Palette colours that chart drawings need as literal values (SVG attributes).
export const PRIMARY = "hsl(222.2, 47.4%, 11.2%)";
export const MUTED = "hsl(210, 40%, 96.1%)";
export const MUTED_FOREGROUND = "hsl(215.4, 16.3%, 46.9%)";
export const MARKER_GREY = "#888";
