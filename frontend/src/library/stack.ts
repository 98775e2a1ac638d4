// Where each cover of a magazine tile's stack lies: a small tilt and shift that stays the same for a
// work across renders, and the fan the stack opens into while the tile is hovered or focused.

export interface StackPlacement {
  tilt: number; // degrees
  x: number; // pixels
  y: number; // pixels
  delay: number; // milliseconds before the cover starts to move
}

// The 32-bit rolling hash (h × 31 + code) of "series:work", kept unsigned.
export function stackHash(seriesKey: string, workId: string): number {
  const text = `${seriesKey}:${workId}`;
  let hash = 0;
  for (let index = 0; index < text.length; index += 1) {
    hash = (Math.imul(hash, 31) + text.charCodeAt(index)) >>> 0;
  }
  return hash;
}

// Cover k (from the bottom) of n; fanned spreads the covers around the stack's middle and lifts
// the upper ones further.
export function stackPlacement(hash: number, k: number, n: number, fanned: boolean): StackPlacement {
  const rest = {
    tilt: ((hash % 17) - 8) * 0.45,
    x: ((hash >>> 5) % 7) - 3,
    y: ((hash >>> 10) % 9) - 4,
    delay: 25 * k,
  };
  if (!fanned) return rest;
  const fromMiddle = k - (n - 1) / 2;
  return { ...rest, tilt: rest.tilt + fromMiddle * 4, x: rest.x + fromMiddle * 18, y: rest.y - 5 - 3 * k };
}
