/** A text found by scan(). */
export interface Found {
  /** The name from its name line, as a file name may use it. */
  name: string;
  /** "intact", "repaired: WHAT" or "damaged: WHERE AND WHAT". */
  state: string;
  /** Its first line in the input, counted from 1. */
  line: number;
  /** Its bytes, as far as they go. */
  bytes: Uint8Array;
}

/** The text of data, with name on its name line and CR LF line ends, as the talpix program writes it. */
export function encode(data: Uint8Array, name: string): Uint8Array;

/** The name and the bytes of one encoded text; the bytes end in the format's one or two zero bytes of padding. */
export function decode(text: Uint8Array | string): { name: string; bytes: Uint8Array };

/** Every encoded text inside text: saved mail, digests, quoted replies. */
export function scan(text: Uint8Array | string): Found[];
