import {closeLiveChat, markLiveChatLoaded, useLiveChat} from '../../platform/liveChat.ts';
import {Sheet, SheetContent, SheetDescription, SheetTitle} from '../../ui/sheet.tsx';

/**
 * The hosted chat page in a sandboxed frame on the vendor's origin, created
 * only when the user first asks for it; the vendor's page keeps the
 * conversation in its own storage across openings.
 */
export function LiveChatSheet() {
  const chat = useLiveChat();
  if (!chat.url || !chat.started) return null;
  return (
    <Sheet open={chat.open} onOpenChange={(open) => (open ? undefined : closeLiveChat())}>
      <SheetContent side="right" className="w-full max-w-md gap-0 p-0" aria-describedby={undefined}>
        <SheetTitle className="border-b px-4 py-3 text-base">Live Chat</SheetTitle>
        <SheetDescription className="sr-only">Chat with the Kelvanor support team.</SheetDescription>
        <iframe
          title="Live chat with Kelvanor support"
          src={chat.url}
          sandbox="allow-scripts allow-same-origin allow-forms allow-popups"
          referrerPolicy="no-referrer"
          className="min-h-0 w-full flex-1 border-0"
          onLoad={markLiveChatLoaded}
        />
      </SheetContent>
    </Sheet>
  );
}
