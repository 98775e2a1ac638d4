// The service takes passwords of 8 to 128 characters, counted as UTF-16 code units.
export function passwordLengthProblem(password: string): string | null {
  if (password.length < 8) return "密码至少需要 8 位字符";
  if (password.length > 128) return "密码不能超过 128 位字符";
  return null;
}
