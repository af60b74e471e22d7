/** A page whose screen is built later: its name, so every address leads somewhere. */
export function PlaceholderPage({name}: {name: string}) {
  return (
    <section data-testid="placeholder-page" className="py-10">
      <h1 className="text-2xl font-semibold tracking-tight text-foreground">{name}</h1>
      <p className="mt-2 text-muted-foreground">This part of Kelvanor is not available in this version yet.</p>
    </section>
  );
}
