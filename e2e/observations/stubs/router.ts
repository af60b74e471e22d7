export function useNavigate() {
  return (path: string) => {
    (window as {__navigated?: string[]}).__navigated = [...((window as {__navigated?: string[]}).__navigated ?? []), path];
  };
}
