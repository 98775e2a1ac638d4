import type { AnchorHTMLAttributes, MouseEvent } from "react";

import { shellKind } from "../bridge/host";
import { reader } from "../bridge/reader";
import { supportAddress } from "../lib/supportAddress";

interface MailLinkProps extends Omit<AnchorHTMLAttributes<HTMLAnchorElement>, "href" | "onClick"> {
  // Told when the desktop could not start a mail program.
  onFailure: (failure: unknown) => void;
}

// A link that starts a mail to the support address. In the desktop window the host starts the
// mail program; a browser hands "mailto:" links to the reader's own mail program, whereas the host
// behind it may run where there is none.
export function MailLink({ onFailure, ...rest }: MailLinkProps) {
  const write = (event: MouseEvent) => {
    if (shellKind === "browser") return;
    event.preventDefault();
    reader.openMailto(supportAddress).catch(onFailure);
  };
  return <a {...rest} href={`mailto:${supportAddress}`} onClick={write} />;
}
