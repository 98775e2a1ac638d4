// Tests only: clicks a link and tells whether the page would follow it (nothing prevented the
// click's default), without letting jsdom, which cannot, try to navigate.
export function followsLink(link: HTMLElement): boolean {
  let followed = false;
  const look = (event: Event) => {
    followed = !event.defaultPrevented;
    event.preventDefault();
  };
  window.addEventListener("click", look, { once: true });
  link.click();
  return followed;
}
