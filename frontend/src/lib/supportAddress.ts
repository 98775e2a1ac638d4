// The address people write to for help with the service; a build setting.
export const supportAddress = __VELLORA_SUPPORT_EMAIL__;
