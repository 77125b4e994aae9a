import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

// A menu keeps this far from the window's edge.
const EDGE = 8;
const ITEM_SELECTOR = '[role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"]';

function menuItems(menu) {
  return menu ? [...menu.querySelectorAll(ITEM_SELECTOR)] : [];
}

function focusInitial(menu) {
  const items = menuItems(menu);
  // The menu is placed before it takes the focus; focusing must not scroll the page to it.
  (items.find((item) => item.getAttribute("aria-checked") === "true") ?? items[0])?.focus({ preventScroll: true });
}

/** Whether a menu of this height opens upward: when it has no room below its trigger and more above. */
export function opensUpward(trigger, menuHeight, windowHeight) {
  const below = windowHeight - trigger.bottom - EDGE;
  const above = trigger.top - EDGE;
  return menuHeight > below && above > below;
}

/** Opening, closing and keyboard behaviour shared by every drop-down menu. */
export function useMenuController() {
  const [open, setOpen] = useState(false);
  const [up, setUp] = useState(false);
  const containerRef = useRef(null);
  const triggerRef = useRef(null);
  const menuRef = useRef(null);

  const close = useCallback((returnFocus = true) => {
    setOpen(false);
    if (returnFocus) triggerRef.current?.focus();
  }, []);
  const toggle = useCallback(() => setOpen((was) => !was), []);

  // The menu element exists only once open: place it before it is painted, then move the focus into it.
  useLayoutEffect(() => {
    if (!open) {
      setUp(false);
      return;
    }
    const menu = menuRef.current;
    const trigger = triggerRef.current;
    if (menu && trigger) setUp(opensUpward(trigger.getBoundingClientRect(), menu.getBoundingClientRect().height, window.innerHeight));
  }, [open]);
  useEffect(() => {
    if (open) focusInitial(menuRef.current);
  }, [open]);

  useEffect(() => {
    if (!open) return undefined;
    const onPointer = (event) => {
      if (!containerRef.current?.contains(event.target)) setOpen(false);
    };
    const onKey = (event) => {
      if (event.key !== "Escape") return;
      const inside = containerRef.current?.contains(document.activeElement);
      setOpen(false);
      if (inside) triggerRef.current?.focus();
    };
    document.addEventListener("mousedown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const onTriggerKeyDown = useCallback((event) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setOpen(true);
    }
  }, []);

  const onMenuKeyDown = useCallback(
    (event) => {
      const items = menuItems(menuRef.current);
      const at = items.indexOf(document.activeElement);
      const move = (index) => {
        event.preventDefault();
        items[(index + items.length) % items.length]?.focus();
      };
      switch (event.key) {
        case "Escape":
          event.preventDefault();
          event.stopPropagation();
          event.nativeEvent?.stopImmediatePropagation?.();
          close(true);
          break;
        case "Tab":
          close(false);
          break;
        case "ArrowDown":
          move(at + 1);
          break;
        case "ArrowUp":
          move(at < 0 ? items.length - 1 : at - 1);
          break;
        case "Home":
          move(0);
          break;
        case "End":
          move(items.length - 1);
          break;
        default:
      }
    },
    [close],
  );

  return { open, up, toggle, close, onTriggerKeyDown, onMenuKeyDown, containerRef, triggerRef, menuRef };
}
