/** Bytes as the package takes them; a string is read as UTF-8. */
export type Input = Uint8Array | ArrayBuffer | ArrayBufferView | string;

/** What a note is about: a repair of what a channel did to a text's lines, or damage. */
export type NoteKind =
  | 'name_lowercased' | 'lf_line_ends' | 'cr_line_ends' | 'crcrlf_line_ends' | 'lfcr_line_ends' | 'no_final_line_end'
  | 'trailing_blanks' | 'eof_mark' | 'prefix' | 'rewrapped' | 'split_lines' | 'flowed_blanks' | 'pieces'
  | 'page_breaks' | 'recoded'
  | 'stray_characters' | 'invalid_token' | 'cut_inside_token' | 'no_end_token' | 'token_cut_short'
  | 'short_line' | 'no_name_line' | 'part_missing' | 'part_twice' | 'not_encoder_lines' | 'unwritten_token'
  | 'piece_between' | 'lines_between' | 'pieces_unordered' | 'last_or_name' | 'maybe_cut_short' | 'tilde_line';

/** One repair or damage a text met: its state line as data. */
export interface Note {
  what: NoteKind;
  /** Damage; else a repair. */
  damage: boolean;
  /** A repair: the first line that needed it; damage: its line. */
  line: number;
  /** part_twice: the line of the other copy; else 0. */
  other: number;
  /** The prefix, the width lines were re-wrapped at, the number of pieces, a line's length or "K of N"; else empty. */
  detail: string;
  /** As the state line says it, without the line: "LF line ends". */
  words: string;
}

/** A text found by scan(). */
export interface Found {
  /** The name from its name line, as a file name may use it; empty when it has none usable. */
  name: string;
  /** "intact", "repaired: WHAT" or "damaged: WHERE AND WHAT". */
  state: string;
  /** The state says damaged: its bytes may be wrong. */
  damaged: boolean;
  /** Its first line in the input, counted from 1. */
  line: number;
  /** The state as data: every repair, then the damage the state names. */
  notes: Note[];
  /** All its damage, named in notes or not. */
  damages: number;
  /** Its bytes, as far as they go. */
  bytes: Uint8Array;
}

/** One text as decode() reads it. */
export interface Decoded {
  /** The name its name line gives, as a file name may use it; empty when it gives none usable. */
  name: string;
  /** Its bytes, ending in the format's one or two zero bytes of padding. */
  bytes: Uint8Array;
  /** "intact", or "damaged: " and the first line each kind of damage was seen on. */
  state: string;
  /** The state says damaged: the bytes are decoded all the same, and may be wrong. */
  damaged: boolean;
  /** The state as data: each kind of damage at the first line it was seen on. */
  notes: Note[];
}

/** The text of data, with name on its name line and CR LF line ends, as the talpix program writes it. */
export function encode(data: Input, name: string): Uint8Array;

/** The name, the bytes and the state of one encoded text. */
export function decode(text: Input): Decoded;

/** Every encoded text inside text: saved mail, digests, quoted replies. */
export function scan(text: Input): Found[];

/** Bytes in, the text talpix writes for them out. */
export class EncoderStream extends TransformStream<Input, Uint8Array> {
  constructor(name: string);
  /** The name given. */
  readonly name: string;
}

/** One text in, its bytes out. */
export class DecoderStream extends TransformStream<Input, Uint8Array> {
  constructor();
  /** The name its name line gives, once the name line has ended; null before. */
  readonly name: string | null;
  /** Once the stream has ended: "intact", or "damaged: " and where. */
  readonly state: string | undefined;
  /** Once the stream has ended: whether the state says damaged. */
  readonly damaged: boolean | undefined;
  /** Once the stream has ended: the state as data. */
  readonly notes: Note[] | undefined;
}

/** What a ScannerStream tells as it reads: a text begins, bytes of it, it is kept or dropped. */
export type ScanEvent =
  | { kind: 'begin'; name: string; line: number }
  | { kind: 'bytes'; bytes: Uint8Array }
  | { kind: 'kept'; state: string; damaged: boolean; size: number; notes: Note[]; damages: number }
  | { kind: 'dropped' };

/** A text as a ScannerStream reports it once it has ended. */
export interface Scanned {
  name: string;
  state: string;
  damaged: boolean;
  line: number;
  size: number;
  notes: Note[];
  damages: number;
}

/** Mail, news or any text in; what the scanner finds in it out, each text's bytes as they are read. */
export class ScannerStream extends TransformStream<Input, ScanEvent> {
  constructor();
  /** Once the stream has ended: the texts it kept. */
  readonly texts: Scanned[] | undefined;
  /** Once the stream has ended: whether any text it kept is damaged. */
  readonly damaged: boolean | undefined;
}
