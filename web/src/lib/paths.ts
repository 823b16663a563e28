// Values taken straight from the address path, without percent-decoding.

/** The run identifier in a path such as "/runs/<id>", if any: the segment after "/runs/". */
export function runIdInPath(path: string): string | null {
  const i = path.indexOf("/runs/");
  if (i < 0) return null;
  return path.slice(i + "/runs/".length).split("/")[0];
}

/** The project slug of "/projects/<slug>/...", as it stands in the address ("%20" stays). */
export function projectSlugFromPath(path: string): string {
  const i = path.indexOf("/projects/");
  if (i < 0) return "";
  return path.slice(i + "/projects/".length).split("/")[0];
}
