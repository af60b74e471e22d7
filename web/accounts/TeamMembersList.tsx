import {useRef} from 'react';
import {useVirtualizer} from '@tanstack/react-virtual';
import {Link} from '../platform/router.tsx';
import type {User} from '../data/schema.ts';
import {Avatar, AvatarFallback} from '../ui/avatar.tsx';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../ui/card.tsx';
import {MfaBadge, RoleBadge} from './memberDisplay.tsx';
import {memberInitials} from './roleMatrix.ts';

const ROW_ESTIMATE = 65;
const OVERSCAN = 5;
const BOX_HEIGHT = 600;

export function activeUsersLine(count: number): string {
  if (count === 0) return 'No users found in the system';
  return `${count} active ${count === 1 ? 'user' : 'users'} in your organization`;
}

/** The company's members in a fixed box; only the rows in view (and five either side) are rendered. */
export function TeamMembersList({users}: {users: readonly User[]}) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const virtualizer = useVirtualizer({
    count: users.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE,
    overscan: OVERSCAN,
    initialRect: {width: 800, height: BOX_HEIGHT},
  });
  const items = virtualizer.getVirtualItems();
  const before = items[0]?.start ?? 0;
  const after = items.length ? virtualizer.getTotalSize() - items[items.length - 1]!.end : 0;

  return (
    <Card>
      <CardHeader>
        <CardTitle>Team Members</CardTitle>
        <CardDescription>{activeUsersLine(users.length)}</CardDescription>
      </CardHeader>
      <CardContent>
        <div ref={scrollRef} className="overflow-auto rounded-md border" style={{height: BOX_HEIGHT}} data-testid="team-scroll">
          <table className="w-full text-sm">
            <thead className="sticky top-0 z-10 bg-card">
              <tr className="border-b text-left text-muted-foreground">
                <th className="p-3 font-medium">Avatar</th>
                <th className="p-3 font-medium">Name</th>
                <th className="p-3 font-medium">Position</th>
                <th className="p-3 font-medium">ID</th>
                <th className="p-3 text-right font-medium">MFA</th>
                <th className="p-3 text-right font-medium">Role</th>
              </tr>
            </thead>
            <tbody>
              {users.length === 0 ? (
                <tr>
                  <td colSpan={6} className="p-10 text-center">
                    <div className="font-medium">No users found</div>
                    <div className="text-muted-foreground">Add your first team member to get started</div>
                  </td>
                </tr>
              ) : (
                <>
                  {before > 0 && <tr aria-hidden="true" style={{height: before}} />}
                  {items.map((item) => {
                    const user = users[item.index]!;
                    const href = `/users/${user.id}`;
                    return (
                      <tr
                        key={user.id}
                        data-index={item.index}
                        ref={virtualizer.measureElement}
                        className="group border-b hover:bg-muted/40"
                        data-testid="team-row"
                      >
                        <td className="p-3">
                          <Link href={href} aria-label={`Open ${user.name}`}>
                            <Avatar className="size-9">
                              <AvatarFallback>{memberInitials(user.name)}</AvatarFallback>
                            </Avatar>
                          </Link>
                        </td>
                        <td className="p-3 font-medium">
                          <Link href={href}>{user.name}</Link>
                        </td>
                        <td className="p-3">{user.position ? <span className="rounded-full bg-muted px-2 py-0.5 text-xs">{user.position}</span> : '—'}</td>
                        <td className="p-3 font-mono text-xs">
                          <Link href={href}>{user.id}</Link>
                        </td>
                        <td className="p-3 text-right">
                          <Link href={href}>
                            <MfaBadge enabled={user.mfaEnabled} />
                          </Link>
                        </td>
                        <td className="p-3 text-right">
                          <Link href={href}>
                            <RoleBadge role={user.role} />
                          </Link>
                        </td>
                      </tr>
                    );
                  })}
                  {after > 0 && <tr aria-hidden="true" style={{height: after}} />}
                </>
              )}
            </tbody>
          </table>
        </div>
      </CardContent>
    </Card>
  );
}
