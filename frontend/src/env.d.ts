declare const __VELLORA_SUPPORT_EMAIL__: string;
