import {useState} from 'react';
import {UserPlusIcon} from 'lucide-react';
import {useQuery} from '@rocicorp/zero/react';
import {LIST_QUERY_OPTIONS} from '../sync/useSyncQuery.ts';
import {namedQueries} from '../data/queries.ts';
import {Button} from '../ui/button.tsx';
import {CreateUserDialog} from './CreateUserDialog.tsx';
import {TeamMembersList} from './TeamMembersList.tsx';

/** The company's team: the member list, the role table and new members. */
export function UserManagementPage() {
  const [creating, setCreating] = useState(false);
  const [users] = useQuery(namedQueries.user_cdea61dc(), LIST_QUERY_OPTIONS);
  return (
    <div className="mx-auto max-w-5xl space-y-6 py-6">
      <header className="flex flex-wrap items-start justify-between gap-4">
        <div className="space-y-1">
          <h1 className="text-2xl font-semibold tracking-tight">User Management</h1>
          <p className="text-muted-foreground">Add, edit, and manage user accounts and permissions.</p>
        </div>
        <Button type="button" onClick={() => setCreating(true)}>
          <UserPlusIcon />
          Add New User
        </Button>
      </header>
      <TeamMembersList users={users ?? []} />
      <CreateUserDialog isOpen={creating} onOpenChange={setCreating} />
    </div>
  );
}
