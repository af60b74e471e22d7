function navigate(path: string): void {
  (window as {__navigated?: string[]}).__navigated = [...((window as {__navigated?: string[]}).__navigated ?? []), path];
}

export function useNavigate() {
  return navigate;
}
